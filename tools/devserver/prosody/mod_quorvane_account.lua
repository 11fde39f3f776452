-- The account requests of the Quorvane client ("quorvane:iq:account"), sent
-- to the server's domain:
--
--  * get <authcode target="register|bindphone" countrycode= phone=/>: sends
--    a verification code (written to "sms_outbox.txt" in the data folder,
--    see mod_quorvane_register). "register" is allowed before the login;
--    a phone that already belongs to an account gets "conflict".
--  * set <bind name="phone"><countrycode/><phone/><authcode/></bind>: binds
--    the phone to the logged-in account; the result carries
--    <bind name="phone"><status>pass|mismatched|timeout</status></bind>.
--  * set <unbind name="phone"/>: removes the bound phone.
--  * set <bind name="email"><email/><password type="digest"/></bind>:
--    records the address as the account's unconfirmed e-mail ("unboundemail"
--    at the next login) when the digest is the account's password.

local st = require "util.stanza";
local usermanager = require "core.usermanager";

local xmlns_account = "quorvane:iq:account";
local host = module.host;
local register = module:depends("quorvane_register");
local profiles = module:open_store("quorvane_profile");
local directory = module:get_option("quorvane_accounts", {});

local function non_empty(text) return text ~= nil and text ~= ""; end

local function is_phone(text)
	return type(text) == "string" and text:match("^%d+$") ~= nil and #text >= 5 and #text <= 20;
end

local function is_country_code(text)
	return type(text) == "string" and text:match("^%d+$") ~= nil and #text <= 4;
end

local function profile_of(username)
	local stored = profiles:get(username);
	if stored then return stored; end
	local listed = directory[username];
	if listed then
		local copy = {};
		for k, v in pairs(listed) do copy[k] = v; end
		return copy;
	end
	return {};
end

local function phone_owner(phone)
	for username, entry in pairs(directory) do
		if entry.phone == phone then return username; end
	end
	for username in usermanager.users(host) do
		local profile = profiles:get(username);
		if profile and profile.phone == phone then return username; end
	end
	return nil;
end

local function request_code(session, stanza, authcode)
	local target = authcode.attr.target;
	local countrycode, phone = authcode.attr.countrycode or "", authcode.attr.phone or "";
	if (target ~= "register" and target ~= "bindphone") or not is_phone(phone)
			or not is_country_code(countrycode) then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if target == "bindphone" and not session.username then
		session.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	if phone_owner(phone) then
		session.send(st.error_reply(stanza, "cancel", "conflict"));
		return true;
	end
	register.issue_code(target, countrycode, phone);
	session.send(st.reply(stanza));
	return true;
end

local function bind_phone(session, stanza, bind)
	local countrycode = bind:get_child_text("countrycode") or "";
	local phone = bind:get_child_text("phone") or "";
	local code = bind:get_child_text("authcode") or "";
	if not is_phone(phone) or not is_country_code(countrycode) then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local owner = phone_owner(phone);
	if owner and owner ~= session.username then
		session.send(st.error_reply(stanza, "cancel", "conflict"));
		return true;
	end
	local status = register.check_code("bindphone", countrycode, phone, code);
	if status == "fail" then status = "mismatched"; end
	if status == "pass" then
		local profile = profile_of(session.username);
		profile.phone, profile.countrycode = phone, countrycode;
		profiles:set(session.username, profile);
	end
	session.send(st.reply(stanza):query(xmlns_account)
		:tag("bind", { name = "phone" }):tag("status"):text(status));
	return true;
end

local function bind_email(session, stanza, bind)
	local email = bind:get_child_text("email") or "";
	local digest = bind:get_child_text("password") or "";
	if not email:match("^[^@%s]+@[^@%s]+%.[^@%s]+$") then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if not usermanager.test_password(session.username, host, digest) then
		session.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	for username in usermanager.users(host) do
		local profile = profiles:get(username);
		if username ~= session.username and profile
				and (profile.email == email or profile.unboundemail == email) then
			session.send(st.error_reply(stanza, "cancel", "conflict"));
			return true;
		end
	end
	local profile = profile_of(session.username);
	profile.unboundemail = email;
	profiles:set(session.username, profile);
	session.send(st.reply(stanza));
	return true;
end

local function handle(event)
	local session, stanza = event.origin, event.stanza;
	local query = stanza.tags[1];
	local child = query.tags[1];
	if not child then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if stanza.attr.type == "get" and child.name == "authcode" then
		return request_code(session, stanza, child);
	end
	if stanza.attr.type ~= "set" or not session.username then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if child.name == "bind" and child.attr.name == "phone" then
		return bind_phone(session, stanza, child);
	elseif child.name == "bind" and child.attr.name == "email" then
		return bind_email(session, stanza, child);
	elseif child.name == "unbind" and child.attr.name == "phone" then
		local profile = profile_of(session.username);
		profile.phone, profile.countrycode = nil, nil;
		profiles:set(session.username, profile);
		session.send(st.reply(stanza));
		return true;
	end
	session.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
	return true;
end

-- Logged-in streams reach the domain through the IQ router; a stream that
-- has not logged in yet only asks for registration codes.
module:hook("iq/host/" .. xmlns_account .. ":query", handle);
module:hook("stanza/iq/" .. xmlns_account .. ":query", function(event)
	if event.origin.type ~= "c2s_unauthed" then return; end
	local child = event.stanza.tags[1].tags[1];
	if event.stanza.attr.type == "get" and child and child.name == "authcode"
			and child.attr.target == "register" then
		return request_code(event.origin, event.stanza, child);
	end
	event.origin.send(st.error_reply(event.stanza, "auth", "not-authorized"));
	return true;
end, 10);
