-- Call requests between Quorvane clients: a stream-initiation request
-- ("http://jabber.org/protocol/si") that a logged-in user sends to another
-- user's bare address goes to that user's available resource of the
-- highest priority (or a resource that has not sent its presence yet); the
-- answer comes back to the caller from the bare address the request was
-- sent to, so that the caller can match it. A user who is not logged in
-- makes the server answer "recipient-unavailable" at once.
--
-- Only requests from this host's own users are forwarded; an answer is
-- rewritten only when it comes from the resource the request was given to,
-- for that request's id.
--
-- With the option quorvane_calls_relay_candidates_only = true the server
-- lets only relay candidates (type 5) of calls through, as if the users'
-- own and public addresses never reached each other: calls then go through
-- the relay their TURN directory names. For tests and trials.

local st = require "util.stanza";
local jid_split = require "util.jid".split;
local jid_bare = require "util.jid".bare;

local host = module.host;
local xmlns_si = "http://jabber.org/protocol/si";

-- caller full JID .. " " .. request id -> { bare = target, full = resource }
local pending = {};
local pending_count = 0;
local max_pending = 10000;
local relay_only = module:get_option_boolean("quorvane_calls_relay_candidates_only", false);

-- A call's "candidate" request for an address other than a relay's.
local function direct_candidate(stanza)
	local si = stanza:get_child("si", xmlns_si);
	if not si then return false; end
	-- The media element is in its profile's namespace, not in the si one
	-- (childtags would look in the si namespace only).
	for _, media in ipairs(si.tags) do
		if media.name == "media" and media.attr.action == "candidate" and media.attr.type ~= "5" then
			return true;
		end
	end
	return false;
end

local function best_resource(bare)
	local node, target_host = jid_split(bare);
	if target_host ~= host or not node then return nil; end
	local account = prosody.bare_sessions[bare];
	if not account then return nil; end
	-- A resource that has sent its presence wins; one that has only bound
	-- (its presence still on the way) is taken when there is no other.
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

module:hook("iq-set/bare/" .. xmlns_si .. ":si", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or origin.host ~= host or not stanza.attr.id then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	if relay_only and direct_candidate(stanza) then return true; end
	local target = jid_bare(stanza.attr.to);
	local full = best_resource(target);
	if not full then
		origin.send(st.error_reply(stanza, "cancel", "recipient-unavailable"));
		return true;
	end
	if pending_count >= max_pending then
		pending, pending_count = {}, 0;
	end
	pending[stanza.attr.from .. " " .. stanza.attr.id] = { bare = target, full = full };
	pending_count = pending_count + 1;
	local forwarded = st.clone(stanza);
	forwarded.attr.to = full;
	module:send(forwarded, origin);
	return true;
end);

local function answer(event)
	local stanza = event.stanza;
	local kind = stanza.attr.type;
	if kind ~= "result" and kind ~= "error" then return nil; end
	local key = (stanza.attr.to or "") .. " " .. (stanza.attr.id or "");
	local request = pending[key];
	if request and stanza.attr.from == request.full then
		pending[key] = nil;
		pending_count = pending_count - 1;
		stanza.attr.from = request.bare;
	end
	return nil;
end

module:hook("iq/full", answer, 10);

if relay_only then
	module:hook("iq/full", function(event)
		local stanza = event.stanza;
		if stanza.attr.type == "set" and direct_candidate(stanza) then return true; end
	end, 20);
end
