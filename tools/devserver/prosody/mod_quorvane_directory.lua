-- The operator's STUN and TURN directories: a component (for example
-- Component "stun.example.org" "quorvane_directory") that answers a
-- logged-in user's <query xmlns="http://jabber.org/protocol/disco#items"/>
-- with one item per server of the option quorvane_directory_servers:
--
--   quorvane_directory_servers = { { ip = "127.0.0.1", port = 3478 },
--                                  { ip = "127.0.0.1", port = 3479, isp = "ChinaTelecom" } }
--
-- as <item ip= port= [isp=]/>. Requests from other servers' users, or of
-- another kind, are refused. Loaded on a user host it does nothing (the
-- development server enables every operator module there).

if module:get_host_type() ~= "component" then return; end

local st = require "util.stanza";
local jid_host = require "util.jid".host;

local xmlns_items = "http://jabber.org/protocol/disco#items";
local servers = module:get_option_array("quorvane_directory_servers", {});
-- The users' host: the component's parent domain ("stun.example.org" serves
-- "example.org").
local users_host = module.host:match("^[^.]+%.(.+)$");

module:hook("iq-get/host/" .. xmlns_items .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if jid_host(stanza.attr.from) ~= users_host then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local reply = st.reply(stanza):query(xmlns_items);
	for _, server in ipairs(servers) do
		if type(server) == "table" and server.ip and server.port then
			reply:tag("item", { ip = tostring(server.ip), port = tostring(server.port),
				isp = server.isp and tostring(server.isp) or nil }):up();
		end
	end
	origin.send(reply);
	return true;
end, 10);

module:hook("iq/host", function(event)
	local stanza = event.stanza;
	if stanza.attr.type == "get" or stanza.attr.type == "set" then
		event.origin.send(st.error_reply(stanza, "cancel", "service-unavailable"));
		return true;
	end
end, -1);
