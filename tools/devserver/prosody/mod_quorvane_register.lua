-- Account registration of the Quorvane client ("jabber:iq:register"), in the
-- operator's form:
--
--  * get <authcode countrycode= phone=/>: sends a verification code to the
--    phone. The development server has no SMS gateway: the code is appended
--    to the file "sms_outbox.txt" in the data folder as one line
--    "<target> <countrycode> <phone> <code>" (target "register"), where
--    tests and developers read it. A phone that already belongs to an
--    account gets "conflict".
--  * set <authcode countrycode= phone=>CODE</authcode>: checks the code; the
--    result's <authcode status="pass|fail|timeout"/> says how it went.
--  * set with countrycode, phone, name and password (a phone whose code
--    passed), or with email, name and password: creates an account with the
--    next free account number and answers <query><uid>NUMBER</uid></query>.
--    The password is the client's 64-hex-digit password digest.
--  * set with username, oldpassword and password from a logged-in account:
--    changes the password when the old one matches.
--
-- Options: quorvane_authcode_lifetime (seconds a code is valid, default 300),
-- quorvane_first_account (first account number, default 20001).

local st = require "util.stanza";
local usermanager = require "core.usermanager";
local random = require "util.random";

local xmlns_register = "jabber:iq:register";
local host = module.host;
local lifetime = module:get_option_number("quorvane_authcode_lifetime", 300);
local first_account = module:get_option_number("quorvane_first_account", 20001);
local profiles = module:open_store("quorvane_profile");
local codes = module:open_store("quorvane_authcodes");
local directory = module:get_option("quorvane_accounts", {});

local function non_empty(text) return text ~= nil and text ~= ""; end

local function is_digest(text)
	return type(text) == "string" and #text == 64 and text:match("^[0-9a-f]+$") ~= nil;
end

local function is_phone(text)
	return type(text) == "string" and text:match("^%d+$") ~= nil and #text >= 5 and #text <= 20;
end

local function is_country_code(text)
	return type(text) == "string" and text:match("^%d+$") ~= nil and #text <= 4;
end

local function new_code()
	local bytes = random.bytes(4);
	local n = 0;
	for i = 1, #bytes do n = n * 256 + bytes:byte(i); end
	return string.format("%06d", n % 1000000);
end

local function outbox(target, countrycode, phone, code)
	local path = prosody.paths.data .. "/sms_outbox.txt";
	local file = io.open(path, "a");
	if not file then
		module:log("error", "cannot write %s", path);
		return;
	end
	file:write(target, " ", countrycode, " ", phone, " ", code, "\n");
	file:close();
end

local function code_key(target, countrycode, phone)
	return target .. "_" .. countrycode .. "_" .. phone;
end

-- The account whose profile field equals value, or nil.
local function account_with(field, value)
	local fold = field == "email";
	local function same(a) return a and (fold and a:lower() == value:lower() or a == value); end
	for username, entry in pairs(directory) do
		if same(entry[field]) then return username; end
	end
	for username in usermanager.users(host) do
		local profile = profiles:get(username);
		if profile and same(profile[field]) then return username; end
	end
	return nil;
end

local function next_account_number()
	local highest = first_account - 1;
	for username in usermanager.users(host) do
		local n = tonumber(username);
		if n and username:match("^%d+$") and n > highest then highest = n; end
	end
	return tostring(highest + 1);
end

-- Shared with mod_quorvane_account through the module's environment.
function issue_code(target, countrycode, phone)
	local code = new_code();
	codes:set(code_key(target, countrycode, phone), { code = code, expires = os.time() + lifetime });
	outbox(target, countrycode, phone, code);
end

-- "pass", "fail" (also: no code requested) or "timeout"; a code that passed
-- is spent.
function check_code(target, countrycode, phone, code)
	local key = code_key(target, countrycode, phone);
	local entry = codes:get(key);
	if not entry or entry.code ~= code then return "fail"; end
	if os.time() >= entry.expires then
		codes:set(key, nil);
		return "timeout";
	end
	codes:set(key, nil);
	return "pass";
end

local verified = {}; -- countrycode_phone -> true once a registration code passed

local function create_account(session, stanza, query)
	local password = query:get_child_text("password");
	local name = query:get_child_text("name");
	local email = query:get_child_text("email");
	local phone, countrycode = query:get_child_text("phone"), query:get_child_text("countrycode");
	if not is_digest(password) then
		session.send(st.error_reply(stanza, "modify", "not-acceptable", "The password must be a digest"));
		return true;
	end
	local profile = { name = name };
	if non_empty(phone) then
		if not is_phone(phone) or not is_country_code(countrycode or "") then
			session.send(st.error_reply(stanza, "modify", "bad-request"));
			return true;
		end
		if not verified[countrycode .. "_" .. phone] then
			session.send(st.error_reply(stanza, "auth", "not-authorized", "The phone is not verified"));
			return true;
		end
		if account_with("phone", phone) then
			session.send(st.error_reply(stanza, "cancel", "conflict"));
			return true;
		end
		profile.phone, profile.countrycode = phone, countrycode;
	elseif non_empty(email) then
		if not email:match("^[^@%s]+@[^@%s]+%.[^@%s]+$") then
			session.send(st.error_reply(stanza, "modify", "bad-request"));
			return true;
		end
		if account_with("email", email) then
			session.send(st.error_reply(stanza, "cancel", "conflict"));
			return true;
		end
		profile.email = email;
	else
		session.send(st.error_reply(stanza, "modify", "not-acceptable"));
		return true;
	end
	local username = next_account_number();
	local ok, err = usermanager.create_user(username, password, host);
	if not ok then
		module:log("error", "cannot create account %s: %s", username, tostring(err));
		session.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	profiles:set(username, profile);
	if non_empty(phone) then verified[countrycode .. "_" .. phone] = nil; end
	module:log("info", "registered account %s", username);
	session.send(st.reply(stanza):query(xmlns_register):tag("uid"):text(username));
	return true;
end

local function handle_authcode(session, stanza, authcode)
	local countrycode, phone = authcode.attr.countrycode or "", authcode.attr.phone or "";
	if not is_phone(phone) or not is_country_code(countrycode) then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if stanza.attr.type == "get" then
		if account_with("phone", phone) then
			session.send(st.error_reply(stanza, "cancel", "conflict"));
			return true;
		end
		issue_code("register", countrycode, phone);
		session.send(st.reply(stanza));
		return true;
	end
	local status = check_code("register", countrycode, phone, authcode:get_text() or "");
	if status == "pass" then verified[countrycode .. "_" .. phone] = true; end
	session.send(st.reply(stanza):query(xmlns_register)
		:tag("authcode", { countrycode = countrycode, phone = phone, status = status }));
	return true;
end

-- Unauthenticated streams: codes and account creation.
module:hook("stanza/iq/" .. xmlns_register .. ":query", function(event)
	local session, stanza = event.origin, event.stanza;
	if session.type ~= "c2s_unauthed" then return; end
	local query = stanza.tags[1];
	local authcode = query:get_child("authcode");
	if authcode then return handle_authcode(session, stanza, authcode); end
	if stanza.attr.type == "set" and (query:get_child("phone") or query:get_child("email")) then
		return create_account(session, stanza, query);
	end
end, 10);

-- Logged-in accounts: password change with the old password.
local function change_password(event)
	local session, stanza = event.origin, event.stanza;
	local query = stanza.tags[1];
	if stanza.attr.type ~= "set" or not query:get_child("oldpassword") then return; end
	local username = query:get_child_text("username");
	local old, new = query:get_child_text("oldpassword"), query:get_child_text("password");
	if username ~= session.username then
		session.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	if not usermanager.test_password(session.username, host, old or "") then
		session.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	if not is_digest(new) then
		session.send(st.error_reply(stanza, "modify", "not-acceptable"));
		return true;
	end
	local ok = usermanager.set_password(session.username, new, host, session.resource);
	if not ok then
		session.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	session.send(st.reply(stanza));
	return true;
end
module:hook("iq/host/" .. xmlns_register .. ":query", change_password, 10);
module:hook("iq/self/" .. xmlns_register .. ":query", change_password, 10);
