-- The operator's smaller services for the Quorvane client, answered on the
-- server's domain to logged-in users only:
--
--  * get <query xmlns="quorvane:iq:file"/>: the file service's address,
--    <listenAddr><addr ip= port=/></listenAddr>, from the options
--    quorvane_file_service_ip and quorvane_file_service_port
--    (service-unavailable when they are not set);
--  * get <query xmlns="quorvane:iq:userinfo"/>: the account's role, paid
--    level expiry and meeting limits from the option quorvane_user_info
--    (user name -> { role=, vip_expire=, max_meeting_user=,
--    max_free_meeting_user= }; an account not listed is an ordinary "user"),
--    and the address the user connects from; users listed in the option
--    quorvane_user_info_unanswered (user name -> true) get no answer;
--  * set <query xmlns="quorvane:iq:appproperty"><field name=>value</field>:
--    one application property (token, badge, activity, status, appid,
--    production) with a value of its form, stored per account;
--  * set/get <query xmlns="quorvane:iq:usersetting">: one switch
--    (pushmessage, msgsoundremind, uixsound) set to "true" or "false"; a get
--    with one empty field answers that field when it is stored, an empty
--    get answers every stored switch.
--
-- Strict: a request of another shape is answered with bad-request and
-- changes nothing. The file and system notices come from the services
-- themselves (external components), never from clients.

local st = require "util.stanza";

local host = module.host;
local properties = module:open_store("quorvane_appproperty");
local settings = module:open_store("quorvane_usersetting");

local function bad_request(origin, stanza, text)
	origin.send(st.error_reply(stanza, "modify", "bad-request", text));
	return true;
end

-- The "field" children of a query: a list of { name, text } or nil when a
-- child is not a named field.
local function fields_of(query)
	local list = {};
	for child in query:childtags() do
		if child.name ~= "field" or not child.attr.name or child.attr.name == "" then
			return nil;
		end
		list[#list + 1] = { name = child.attr.name, text = child:get_text() or "" };
	end
	return list;
end

local function is_bool(text) return text == "true" or text == "false"; end

local property_forms = {
	token = function(v) return v ~= "" and #v <= 512; end;
	badge = function(v) return v:match("^%-?%d+$") ~= nil and #v <= 10; end;
	activity = is_bool;
	status = function(v) return v == "background" or v == "foreground" or v == "unknown"; end;
	appid = function(v) return #v <= 256; end;
	production = is_bool;
};

local switches = { pushmessage = true, msgsoundremind = true, uixsound = true };

module:hook("iq/host/quorvane:iq:file:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" then return bad_request(origin, stanza); end
	local ip = module:get_option_string("quorvane_file_service_ip");
	local port = module:get_option_number("quorvane_file_service_port");
	if not ip or not port then
		origin.send(st.error_reply(stanza, "cancel", "service-unavailable"));
		return true;
	end
	origin.send(st.reply(stanza):query("quorvane:iq:file")
		:tag("listenAddr"):tag("addr", { ip = ip, port = tostring(port) }));
	return true;
end);

module:hook("iq/host/quorvane:iq:userinfo:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" then return bad_request(origin, stanza); end
	-- Tests hold some users' requests unanswered (a slow account service).
	if module:get_option("quorvane_user_info_unanswered", {})[origin.username] then return true; end
	local listed = module:get_option("quorvane_user_info", {})[origin.username] or {};
	local reply = st.reply(stanza):query("quorvane:iq:userinfo")
		:text_tag("role", listed.role or "user")
		:text_tag("max_meeting_user", tostring(listed.max_meeting_user or 0))
		:text_tag("max_free_meeting_user", tostring(listed.max_free_meeting_user or 0));
	if listed.vip_expire then reply:text_tag("vip_expire", tostring(listed.vip_expire)); end
	if origin.ip then reply:text_tag("ip", origin.ip); end
	origin.send(reply);
	return true;
end);

module:hook("iq/host/quorvane:iq:appproperty:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local fields = stanza.attr.type == "set" and fields_of(stanza.tags[1]);
	if not fields or #fields ~= 1 then return bad_request(origin, stanza); end
	local form = property_forms[fields[1].name];
	if not form or not form(fields[1].text) then
		return bad_request(origin, stanza, "Unknown property or malformed value");
	end
	local stored = properties:get(origin.username) or {};
	stored[fields[1].name] = fields[1].text;
	properties:set(origin.username, stored);
	origin.send(st.reply(stanza));
	return true;
end);

module:hook("iq/host/quorvane:iq:usersetting:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local fields = fields_of(stanza.tags[1]);
	if not fields then return bad_request(origin, stanza); end
	local stored = settings:get(origin.username) or {};
	if stanza.attr.type == "set" then
		if #fields ~= 1 or not switches[fields[1].name] or not is_bool(fields[1].text) then
			return bad_request(origin, stanza, "Unknown setting or value");
		end
		stored[fields[1].name] = fields[1].text;
		settings:set(origin.username, stored);
		origin.send(st.reply(stanza));
		return true;
	end
	if stanza.attr.type ~= "get" or #fields > 1 then return bad_request(origin, stanza); end
	local reply = st.reply(stanza):query("quorvane:iq:usersetting");
	if #fields == 1 and not switches[fields[1].name] then return bad_request(origin, stanza); end
	for name in pairs(switches) do
		if stored[name] and (#fields == 0 or fields[1].name == name) then
			reply:text_tag("field", stored[name], { name = name });
		end
	end
	origin.send(reply);
	return true;
end);

module:log("debug", "Quorvane services on %s", host);
