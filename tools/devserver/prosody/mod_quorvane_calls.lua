-- Call requests between Quorvane clients: stream-initiation requests
-- ("http://jabber.org/protocol/si") that a logged-in user sends to another
-- user's bare address.
--
-- An invitation rings every session of the callee that takes calls: each
-- available one whose priority is not negative (a session that has bound
-- but not sent its presence yet is rung when there is no other). The first
-- session to accept has the call: its answer goes to the caller from the
-- callee's bare address (the address the request was sent to, so that the
-- caller can match it), and the other sessions get a "cancel" of the call
-- that says it was answered elsewhere. A refusal with a reason other than
-- "busy" ends the ringing everywhere; a busy or failed session only drops
-- out, and the caller hears of it when no session is left ringing. A user
-- with no session that takes calls makes the server answer
-- "recipient-unavailable" at once.
--
-- The call's later requests sent to a bare address (cancel, session ids,
-- candidates, commands, leaving) go to the session of that user in the
-- call: the one that answered, or the caller's own; a cancel before the
-- answer goes to every session still ringing.
--
-- Only requests from this host's own users are forwarded; an answer is
-- taken only from a session that was rung, for that invitation's id.
--
-- With the option quorvane_calls_relay_candidates_only = true the server
-- lets only relay candidates (type 5) of calls through, as if the users'
-- own and public addresses never reached each other: calls then go through
-- the relay their TURN directory names. For tests and trials.

local st = require "util.stanza";
local uuid = require "util.uuid";
local jid_split = require "util.jid".split;
local jid_bare = require "util.jid".bare;

local host = module.host;
local xmlns_si = "http://jabber.org/protocol/si";
-- The profiles of one-to-one calls; other stream-initiation requests (the
-- discussion groups') go to the user's best session alone.
local call_profiles = {
	["http://jabber.org/protocol/si/profile/VoiceSession"] = true,
	["http://jabber.org/protocol/si/profile/VideoSession"] = true,
};
local xmlns_stanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

-- One invitation of one callee, by call id and callee:
-- { sid, profile, caller = full JID, callee = bare JID, request = the
--   invitation's id, ringing = { [full JID] = true }, answered = full JID
--   or nil, failure = the first busy or failed answer }
local calls = {};
local call_count = 0;
local max_calls = 10000;
-- caller full JID .. " " .. invitation id -> the call
local invitations = {};
-- The other requests forwarded to one session, whose answers come back from
-- the bare address: sender full JID .. " " .. request id -> { bare, full }
local pending = {};
local pending_count = 0;
local relay_only = module:get_option_boolean("quorvane_calls_relay_candidates_only", false);

local function call_key(sid, callee) return sid .. " " .. callee; end

-- The si element's media element (in its profile's namespace, not in the
-- si one, so childtags would not find it).
local function media_of(si)
	for _, media in ipairs(si.tags) do
		if media.name == "media" then return media; end
	end
	return nil;
end

-- A call's "candidate" request for an address other than a relay's.
local function direct_candidate(stanza)
	local si = stanza:get_child("si", xmlns_si);
	local media = si and media_of(si);
	return media ~= nil and media.attr.action == "candidate" and media.attr.type ~= "5";
end

-- The sessions of a local user that take calls.
local function ringing_sessions(bare)
	local node, target_host = jid_split(bare);
	if target_host ~= host or not node then return {}; end
	local account = prosody.bare_sessions[bare];
	if not account then return {}; end
	local available, bound = {}, {};
	for _, session in pairs(account.sessions or {}) do
		if session.full_jid then
			if session.presence then
				if (session.priority or 0) >= 0 then table.insert(available, session.full_jid); end
			else
				table.insert(bound, session.full_jid);
			end
		end
	end
	if #available > 0 then return available; end
	return bound;
end

-- The one session of a local user that takes a request outside a call: an
-- available one of the highest priority, or one that has only bound (its
-- presence still on the way) when there is no other.
local function best_session(bare)
	local node, target_host = jid_split(bare);
	if target_host ~= host or not node then return nil; end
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

local function forward(origin, stanza, full)
	local forwarded = st.clone(stanza);
	forwarded.attr.to = full;
	module:send(forwarded, origin);
end

local function forget(call)
	if calls[call_key(call.sid, call.callee)] == call then
		calls[call_key(call.sid, call.callee)] = nil;
		call_count = call_count - 1;
	end
	invitations[call.caller .. " " .. call.request] = nil;
end

-- A request of the call to one session, from the caller.
local function send_cancel(call, to, answered_elsewhere)
	local iq = st.iq({ type = "set", from = call.caller, to = to, id = uuid.generate() })
		:tag("si", { xmlns = xmlns_si, id = call.sid, ["mime-type"] = "binary/octet-stream",
			profile = call.profile })
		:tag("media", { xmlns = call.profile, action = "cancel" });
	if answered_elsewhere then iq:tag("answered-elsewhere"):up(); end
	module:send(iq);
end

-- The session of `user` (a bare JID) in the call `sid`, if it has one.
local function session_in_call(sid, user)
	for _, call in pairs(calls) do
		if call.sid == sid then
			if jid_bare(call.caller) == user then return call.caller; end
			if call.callee == user and call.answered then return call.answered; end
		end
	end
	return nil;
end

local function invite(origin, stanza, si, target)
	local sessions = ringing_sessions(target);
	if #sessions == 0 then
		origin.send(st.error_reply(stanza, "cancel", "recipient-unavailable"));
		return true;
	end
	if call_count >= max_calls then
		calls, invitations, call_count = {}, {}, 0;
	end
	local key = call_key(si.attr.id, target);
	if calls[key] then forget(calls[key]); end
	local call = { sid = si.attr.id, profile = si.attr.profile or "", caller = stanza.attr.from,
		callee = target, request = stanza.attr.id, ringing = {} };
	calls[key] = call;
	call_count = call_count + 1;
	invitations[call.caller .. " " .. call.request] = call;
	for _, full in ipairs(sessions) do
		call.ringing[full] = true;
		forward(origin, stanza, full);
	end
	return true;
end

module:hook("iq-set/bare/" .. xmlns_si .. ":si", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or origin.host ~= host or not stanza.attr.id then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	if relay_only and direct_candidate(stanza) then return true; end
	local si = stanza:get_child("si", xmlns_si);
	local media = si and media_of(si);
	local target = jid_bare(stanza.attr.to);
	local sid = si and si.attr.id;
	if not media or not sid or sid == "" or not call_profiles[si.attr.profile] then
		local full = best_session(target);
		if not full then
			origin.send(st.error_reply(stanza, "cancel", "recipient-unavailable"));
			return true;
		end
		if pending_count >= max_calls then pending, pending_count = {}, 0; end
		pending[stanza.attr.from .. " " .. stanza.attr.id] = { bare = target, full = full };
		pending_count = pending_count + 1;
		forward(origin, stanza, full);
		return true;
	end
	if media.attr.action == "invite" then return invite(origin, stanza, si, target); end

	local call = calls[call_key(sid, target)];
	if call and call.caller == stanza.attr.from and not call.answered then
		-- Before the answer: to every session still ringing.
		for full in pairs(call.ringing) do forward(origin, stanza, full); end
		if media.attr.action == "cancel" then forget(call); end
		return true;
	end
	-- A call the server does not know (it began before a restart) goes to
	-- the user's best session.
	local full = session_in_call(sid, target) or best_session(target);
	if not full then
		origin.send(st.error_reply(stanza, "cancel", "recipient-unavailable"));
		return true;
	end
	if media.attr.action == "deluser" or media.attr.action == "cancel" then
		-- The sender leaves the call with the target.
		local theirs = calls[call_key(sid, target)] or calls[call_key(sid, jid_bare(stanza.attr.from))];
		if theirs then forget(theirs); end
	end
	forward(origin, stanza, full);
	return true;
end);

-- A refusal by the person (not the automatic "busy" answer, not a
-- session's failure to take the request).
local function declined(stanza)
	-- The client's refusals put their error element in the si namespace.
	local err = stanza:get_child("error", xmlns_si);
	if not err then return false; end
	local text = err:get_child_text("text", xmlns_stanzas);
	return text ~= "busy";
end

-- Answers to an invitation, from the sessions it rang, and to the other
-- requests forwarded to one session.
module:hook("iq/full", function(event)
	local stanza = event.stanza;
	local kind = stanza.attr.type;
	if kind ~= "result" and kind ~= "error" then return nil; end
	local key = (stanza.attr.to or "") .. " " .. (stanza.attr.id or "");
	local from = stanza.attr.from;
	local request = pending[key];
	if request and from == request.full then
		pending[key] = nil;
		pending_count = pending_count - 1;
		stanza.attr.from = request.bare;
		return nil;
	end
	local call = invitations[key];
	if not call or not call.ringing[from] then return nil; end
	call.ringing[from] = nil;
	if kind == "result" then
		call.answered = from;
		invitations[call.caller .. " " .. call.request] = nil;
		for other in pairs(call.ringing) do send_cancel(call, other, true); end
		call.ringing = {};
		stanza.attr.from = call.callee;
		return nil;
	end
	if declined(stanza) then
		for other in pairs(call.ringing) do send_cancel(call, other, false); end
		forget(call);
		stanza.attr.from = call.callee;
		return nil;
	end
	if next(call.ringing) then
		call.failure = call.failure or st.clone(stanza);
		return true;
	end
	-- No session is left ringing: the caller hears the first failure.
	forget(call);
	if call.failure then
		call.failure.attr.from = call.callee;
		module:send(call.failure);
		return true;
	end
	stanza.attr.from = call.callee;
	return nil;
end, 10);

-- A session that goes away while its invitation rings drops out of it; a
-- caller that goes away stops the ringing; a session in a call leaves it.
module:hook("resource-unbind", function(event)
	local full = event.session.full_jid;
	if not full then return; end
	local gone = {};
	for _, call in pairs(calls) do
		if call.caller == full then
			if not call.answered then
				for other in pairs(call.ringing) do send_cancel(call, other, false); end
			end
			table.insert(gone, call);
		elseif call.answered == full then
			table.insert(gone, call);
		elseif call.ringing[full] then
			call.ringing[full] = nil;
			if not call.answered and not next(call.ringing) then
				local reply = st.iq({ type = "error", from = call.callee, to = call.caller,
					id = call.request })
					:tag("error", { type = "cancel" })
					:tag("recipient-unavailable", { xmlns = xmlns_stanzas });
				module:send(reply);
				table.insert(gone, call);
			end
		end
	end
	for _, call in ipairs(gone) do forget(call); end
end);

if relay_only then
	module:hook("iq/full", function(event)
		local stanza = event.stanza;
		if stanza.attr.type == "set" and direct_candidate(stanza) then return true; end
	end, 20);
end
