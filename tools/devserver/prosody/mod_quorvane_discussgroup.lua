-- The operator's discussion-group service ("quorvane:iq:discussgroup").
--
-- A group is addressed as "<group id>@<host>", the id a GUID in braces
-- (Prosody keeps the node in lower case; the clients upper-case it again).
-- The service keeps, per group, the stored list: a title and the members'
-- bare addresses.
--
--  * set <query><list title=""><item user=""/>...</list></query> to the
--    group: stores the list. A new group is stored only by a user it lists;
--    a stored group only by one of its members. A set with an empty query
--    (the last member left) forgets the group.
--  * get <query/> to the group: a result from the group's address with the
--    stored list, for members only.
--  * Member notices, set <query><guid>ID</guid>...</query> to another
--    user's bare address: forwarded to that user's available resource (or
--    one that has bound), only when sender and receiver are members of the
--    stored group ID.
--
-- Strict: requests from other hosts, from non-members, of another shape or
-- for an unknown group are refused with an error and change nothing.

local st = require "util.stanza";
local jid_split = require "util.jid".split;
local jid_bare = require "util.jid".bare;
local jid_prep = require "util.jid".prep;

local host = module.host;
local xmlns = "quorvane:iq:discussgroup";
local groups = module:open_store("quorvane_discussgroup");

local max_members = 500;
local max_title = 1024;

local function refuse(origin, stanza, kind, condition, text)
	origin.send(st.error_reply(stanza, kind, condition, text));
	return true;
end

local function is_group_node(node)
	return node ~= nil and node:sub(1, 1) == "{";
end

local function has_member(group, bare)
	for _, user in ipairs(group.users or {}) do
		if user == bare then return true; end
	end
	return false;
end

-- The stored form of a "list" element, or nil and a reason.
local function list_of(list)
	local title = list.attr.title or "";
	if #title > max_title then return nil, "title too long"; end
	local users, seen = {}, {};
	for item in list:childtags("item") do
		local user = item.attr.user and jid_prep(item.attr.user);
		if not user or jid_bare(user) ~= user or not jid_split(user) then
			return nil, "bad item";
		end
		if not seen[user] then
			seen[user] = true;
			users[#users + 1] = user;
		end
		if #users > max_members then return nil, "too many members"; end
	end
	return { title = title, users = users };
end

local function service(event, node)
	local origin, stanza = event.origin, event.stanza;
	local sender = jid_bare(stanza.attr.from);
	local query = stanza.tags[1];
	local stored = groups:get(node);
	if stanza.attr.type == "get" then
		if #query.tags ~= 0 then return refuse(origin, stanza, "modify", "bad-request"); end
		if not stored then return refuse(origin, stanza, "cancel", "item-not-found"); end
		if not has_member(stored, sender) then return refuse(origin, stanza, "auth", "forbidden"); end
		local reply = st.reply(stanza):tag("query", { xmlns = xmlns })
			:tag("list", { title = stored.title });
		for _, user in ipairs(stored.users) do reply:tag("item", { user = user }):up(); end
		origin.send(reply);
		return true;
	end
	if stanza.attr.type ~= "set" then return refuse(origin, stanza, "modify", "bad-request"); end
	local list = query:get_child("list");
	if #query.tags ~= (list and 1 or 0) then
		return refuse(origin, stanza, "modify", "bad-request");
	end
	if stored and not has_member(stored, sender) then
		return refuse(origin, stanza, "auth", "forbidden");
	end
	if not list then
		if not stored then return refuse(origin, stanza, "cancel", "item-not-found"); end
		groups:set(node, nil);
		origin.send(st.reply(stanza));
		return true;
	end
	local group, reason = list_of(list);
	if not group then return refuse(origin, stanza, "modify", "bad-request", reason); end
	if not stored and not has_member(group, sender) then
		return refuse(origin, stanza, "auth", "forbidden");
	end
	groups:set(node, group);
	origin.send(st.reply(stanza));
	return true;
end

local function best_resource(bare)
	local account = prosody.bare_sessions[bare];
	if not account then return nil; end
	local best, best_rank;
	for _, session in pairs(account.sessions or {}) do
		if session.full_jid then
			local rank = (session.presence and 1000 or 0) + (session.priority or 0);
			if not best or rank > best_rank then
				best, best_rank = session.full_jid, rank;
			end
		end
	end
	return best;
end

local function notice(event, target)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" then return refuse(origin, stanza, "modify", "bad-request"); end
	local guid = stanza.tags[1]:get_child_text("guid");
	if not guid or guid == "" then return refuse(origin, stanza, "modify", "bad-request"); end
	local node = jid_prep(guid .. "@" .. host);
	node = node and jid_split(node);
	local stored = node and groups:get(node);
	if not stored then return refuse(origin, stanza, "cancel", "item-not-found"); end
	local sender = jid_bare(stanza.attr.from);
	if not has_member(stored, sender) or not has_member(stored, target) then
		return refuse(origin, stanza, "auth", "forbidden");
	end
	local full = best_resource(target);
	if not full then return refuse(origin, stanza, "cancel", "recipient-unavailable"); end
	local forwarded = st.clone(stanza);
	forwarded.attr.to = full;
	module:send(forwarded, origin);
	return true;
end

module:hook("iq/bare/" .. xmlns .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type == "result" or stanza.attr.type == "error" then return nil; end
	if origin.type ~= "c2s" or origin.host ~= host or not stanza.attr.id then
		return refuse(origin, stanza, "auth", "forbidden");
	end
	local target = jid_prep(jid_bare(stanza.attr.to) or "");
	local node, target_host = jid_split(target);
	if not target or target_host ~= host or not node then return refuse(origin, stanza, "cancel", "item-not-found"); end
	if is_group_node(node) then return service(event, node); end
	return notice(event, target);
end);
