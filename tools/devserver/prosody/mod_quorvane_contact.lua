-- The contact requests of the Quorvane client, sent to the server's domain
-- by logged-in users:
--
--  * get "quorvane:iq:contact" <contactlist><item>PHONE</item>…</contactlist>:
--    the registered users among the phone numbers, answered as
--    <contactlist><item><phone/><userid>user@host</userid></item>…;
--  * get "quorvane:iq:contact" <profile target="timestamp"><item uid=JID/>…:
--    the avatar time stamps of the users asked for, as
--    <profile target="timestamp"><item uid=JID>STAMP</item>… (users
--    without an avatar are left out);
--  * get "quorvane:iq:avatar": the avatar servers, as
--    <listenAddr><addr ip= port=/>…</listenAddr>;
--  * set "jabber:iq:search" with username / nick / email / phone and
--    pagesize / pageindex: one page of the matching users, as
--    <item jid=><username/><nick/><email/></item>… and <result record=TOTAL/>.
--
-- Users, phones, nicks, e-mail addresses and avatar stamps come from the
-- option quorvane_accounts (see mod_quorvane_auth) and the per-user store
-- "quorvane_profile"; the avatar servers from the option
-- quorvane_avatar_servers = { "127.0.0.1:7400" }. Malformed requests get
-- "bad-request", unknown request kinds "feature-not-implemented", and
-- anyone but a logged-in user of this host "forbidden".

local st = require "util.stanza";
local jid_split = require "util.jid".split;
local usermanager = require "core.usermanager";

local xmlns_contact = "quorvane:iq:contact";
local xmlns_avatar = "quorvane:iq:avatar";
local xmlns_search = "jabber:iq:search";
local host = module.host;
local profiles = module:open_store("quorvane_profile");
local directory = module:get_option("quorvane_accounts", {});
local avatar_servers = module:get_option("quorvane_avatar_servers", {});

-- Prosody's stanza size limit bounds a request; this bounds the work.
local max_items = 5000;

local function profile_of(username)
	local merged = {};
	for k, v in pairs(directory[username] or {}) do merged[k] = v; end
	for k, v in pairs(profiles:get(username) or {}) do merged[k] = v; end
	return merged;
end

local function all_users()
	local seen, list = {}, {};
	for username in usermanager.users(host) do
		if not seen[username] then seen[username] = true; list[#list + 1] = username; end
	end
	for username in pairs(directory) do
		if not seen[username] and usermanager.user_exists(username, host) then
			seen[username] = true; list[#list + 1] = username;
		end
	end
	table.sort(list);
	return list;
end

local function from_local_user(event)
	local origin = event.origin;
	return origin.type == "c2s" and origin.username ~= nil and origin.host == host;
end

local function is_phone(text)
	return type(text) == "string" and text:match("^%+?%d+$") ~= nil and #text >= 5 and #text <= 20;
end

local function match_phones(origin, stanza, list)
	local items = list:childtags("item");
	local phones, count = {}, 0;
	for item in items do
		count = count + 1;
		local phone = item:get_text();
		if count > max_items or not is_phone(phone) then
			return origin.send(st.error_reply(stanza, "modify", "bad-request"));
		end
		phones[#phones + 1] = phone;
	end
	local owners = {};
	for _, username in ipairs(all_users()) do
		local phone = profile_of(username).phone;
		if phone then owners[phone] = username; end
	end
	local reply = st.reply(stanza):query(xmlns_contact):tag("contactlist");
	for _, phone in ipairs(phones) do
		local owner = owners[phone];
		if owner then
			reply:tag("item"):text_tag("phone", phone):text_tag("userid", owner .. "@" .. host):up();
		end
	end
	return origin.send(reply);
end

local function avatar_stamps(origin, stanza, profile)
	if profile.attr.target ~= "timestamp" then
		return origin.send(st.error_reply(stanza, "modify", "bad-request"));
	end
	local reply = st.reply(stanza):query(xmlns_contact):tag("profile", { target = "timestamp" });
	local count = 0;
	for item in profile:childtags("item") do
		count = count + 1;
		if count > max_items then
			return origin.send(st.error_reply(stanza, "modify", "resource-constraint"));
		end
		local uid = item.attr.uid;
		local node, domain = jid_split(uid);
		if not node then
			return origin.send(st.error_reply(stanza, "modify", "jid-malformed"));
		end
		if domain == host and usermanager.user_exists(node, host) then
			local stamp = profile_of(node).avatar;
			if stamp then reply:text_tag("item", tostring(stamp), { uid = uid }); end
		end
	end
	return origin.send(reply);
end

module:hook("iq-get/host/" .. xmlns_contact .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not from_local_user(event) then
		return origin.send(st.error_reply(stanza, "auth", "forbidden"));
	end
	local query = stanza.tags[1];
	local list = query:get_child("contactlist");
	if list then return match_phones(origin, stanza, list); end
	local profile = query:get_child("profile");
	if profile then return avatar_stamps(origin, stanza, profile); end
	return origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
end);

module:hook("iq-get/host/" .. xmlns_avatar .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not from_local_user(event) then
		return origin.send(st.error_reply(stanza, "auth", "forbidden"));
	end
	local reply = st.reply(stanza):query(xmlns_avatar):tag("listenAddr");
	for _, server in ipairs(avatar_servers) do
		local ip, port = server:match("^([^:]+):(%d+)$");
		if ip then reply:tag("addr", { ip = ip, port = port }):up(); end
	end
	return origin.send(reply);
end);

local function positive(text)
	local number = tonumber(text or "");
	if number and number >= 1 and number == math.floor(number) then return number; end
	return nil;
end

local function contains(haystack, needle)
	return haystack ~= nil and haystack:find(needle, 1, true) ~= nil;
end

module:hook("iq-set/host/" .. xmlns_search .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not from_local_user(event) then
		return origin.send(st.error_reply(stanza, "auth", "forbidden"));
	end
	local query = stanza.tags[1];
	local size, index = positive(query:get_child_text("pagesize")),
		positive(query:get_child_text("pageindex"));
	local username, nick = query:get_child_text("username"), query:get_child_text("nick");
	local email, phone = query:get_child_text("email"), query:get_child_text("phone");
	if not size or not index or size > 100 then
		return origin.send(st.error_reply(stanza, "modify", "bad-request"));
	end
	if not (username or nick or email or phone) then
		return origin.send(st.error_reply(stanza, "modify", "not-acceptable"));
	end
	local found = {};
	for _, candidate in ipairs(all_users()) do
		local profile = profile_of(candidate);
		if (not username or contains(candidate, username))
				and (not nick or contains(profile.nick, nick))
				and (not email or profile.email == email)
				and (not phone or profile.phone == phone) then
			found[#found + 1] = candidate;
		end
	end
	local reply = st.reply(stanza):query(xmlns_search);
	for i = (index - 1) * size + 1, math.min(#found, index * size) do
		local profile = profile_of(found[i]);
		reply:tag("item", { jid = found[i] .. "@" .. host })
			:text_tag("username", found[i])
			:text_tag("nick", profile.nick or "")
			:text_tag("email", profile.email or ""):up();
	end
	reply:tag("result", { record = tostring(#found) }):up();
	return origin.send(reply);
end);
