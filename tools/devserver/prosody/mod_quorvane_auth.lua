-- Login of the Quorvane client: the two-step "jabber:iq:auth" exchange in
-- the operator's form.
--
--  * The "get" is answered with the fields username, password, digest and
--    resource.
--  * The "set" names the account by exactly one of "username", "email" or
--    "phone"; e-mail and phone are looked up in the account directory.
--  * The credential ("digest" or "password") is the client's 64-hex-digit
--    password digest, compared verbatim with the stored password: accounts
--    are created with that digest as their password. Anything else is
--    refused (no XEP-0078 SHA-1 digest, no typed passwords).
--  * The result carries the attributes uid (the account's node), email,
--    unboundemail and phone.
--
-- Account directory: the option
--   quorvane_accounts = { ["10001"] = { email = "a@example.org", phone = "13800000001",
--                                       unboundemail = "new@example.org" } }
-- and, for accounts not listed there, the per-user store "quorvane_profile"
-- with the same fields.
--
-- Unless c2s_require_encryption is false, a login on an unencrypted stream is
-- refused: the digest is a password equivalent.

local st = require "util.stanza";
local usermanager = require "core.usermanager";
local sessionmanager = require "core.sessionmanager";
local nodeprep = require "util.encodings".stringprep.nodeprep;
local resourceprep = require "util.encodings".stringprep.resourceprep;

local xmlns_auth = "jabber:iq:auth";
local host = module.host;
local directory = module:get_option("quorvane_accounts", {});
local profiles = module:open_store("quorvane_profile");
local require_encryption = module:get_option_boolean("c2s_require_encryption", true);

local function profile_of(username)
	return directory[username] or profiles:get(username) or {};
end

local function same(a, b, fold)
	if not a or not b then return false; end
	if fold then return a:lower() == b:lower(); end
	return a == b;
end

-- The account whose profile field (email or phone) equals value.
local function find_account(field, value)
	local fold = field == "email";
	for username, entry in pairs(directory) do
		if same(entry[field], value, fold) then return username; end
	end
	for username in usermanager.users(host) do
		local profile = profiles:get(username);
		if profile and same(profile[field], value, fold) then return username; end
	end
	return nil;
end

local function is_digest(text)
	return type(text) == "string" and #text == 64 and text:match("^[0-9a-f]+$") ~= nil;
end

local function non_empty(text)
	return text ~= nil and text ~= "";
end

module:hook("stanza/iq/" .. xmlns_auth .. ":query", function(event)
	local session, stanza = event.origin, event.stanza;
	if session.type ~= "c2s_unauthed" then
		session.send(st.error_reply(stanza, "cancel", "service-unavailable"));
		return true;
	end
	if require_encryption and not session.secure then
		session.send(st.error_reply(stanza, "modify", "policy-violation", "Encryption is required"));
		return true;
	end
	local query = stanza.tags[1];
	if stanza.attr.type == "get" then
		session.send(st.reply(stanza):query(xmlns_auth)
			:tag("username"):text(query:get_child_text("username") or ""):up()
			:tag("password"):up()
			:tag("digest"):up()
			:tag("resource"):up());
		return true;
	end
	if stanza.attr.type ~= "set" then
		session.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end

	local name, email, phone = query:get_child_text("username"), query:get_child_text("email"),
		query:get_child_text("phone");
	local identities = (non_empty(name) and 1 or 0) + (non_empty(email) and 1 or 0)
		+ (non_empty(phone) and 1 or 0);
	local resource = resourceprep(query:get_child_text("resource") or "");
	local credential = query:get_child_text("digest") or query:get_child_text("password");
	if identities ~= 1 or not non_empty(resource) or not non_empty(credential) then
		session.send(st.error_reply(stanza, "modify", "not-acceptable"));
		return true;
	end

	local username;
	if non_empty(name) then
		username = nodeprep(name);
	elseif non_empty(email) then
		username = find_account("email", email);
	else
		username = find_account("phone", phone);
	end
	-- Unknown accounts and wrong credentials get the same answer.
	if not username or not usermanager.user_exists(username, host) or not is_digest(credential)
			or not usermanager.test_password(username, host, credential) then
		module:log("info", "refused legacy login for %s", tostring(username or email or phone));
		session.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end

	local ok, err_type, err, err_msg = sessionmanager.make_authenticated(session, username);
	if ok then
		-- Other modules finish the login on this event; the stream layer lifts
		-- the small pre-login stanza size limit on it.
		module:fire_event("authentication-success", { session = session });
		ok, err_type, err, err_msg = sessionmanager.bind_resource(session, resource);
	end
	if not ok then
		session.send(st.error_reply(stanza, err_type or "cancel", err or "internal-server-error", err_msg));
		session.username, session.type = nil, "c2s_unauthed";
		return true;
	end

	-- As after any login: the stream takes the logged-in stanza size (256 KiB
	-- unless configured) instead of the small pre-login limit.
	module:fire_event("authentication-success", { session = session });

	local profile = profile_of(username);
	local reply = st.reply(stanza);
	reply.attr.uid = username;
	if non_empty(profile.email) then reply.attr.email = profile.email; end
	if non_empty(profile.unboundemail) then reply.attr.unboundemail = profile.unboundemail; end
	if non_empty(profile.phone) then reply.attr.phone = profile.phone; end
	session.send(reply);
	return true;
end, 10);
