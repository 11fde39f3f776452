-- The demo data of the local server stack: accounts that are friends of
-- each other from the start, and their nicknames.
--
--   quorvane_demo_friends = { "10001", "10002", "10003" }
--     every two of them are contacts with a mutual subscription, in the
--     roster group "我的好友", each named there by its nickname (as if the
--     user had given it that name);
--   quorvane_demo_nicknames = { ["10001"] = "爱丽丝" }
--     the nickname (vCard NICKNAME) of each.
--
-- Written once, when the server first starts: a roster or vCard already
-- stored (a user changed it, or the server restarts) is left as it is. The
-- stores are written directly because the accounts may be created only
-- after the server started.

local st = require "util.stanza";

local host = module.host;
local friends = module:get_option_array("quorvane_demo_friends", {});
local nicknames = module:get_option("quorvane_demo_nicknames", {});
local default_group = "我的好友";

local rosters = module:open_store("roster");
local vcards = module:open_store("vcard");

local function seed_roster(user)
	if rosters:get(user) then return; end
	local roster = { [false] = { version = 1, pending = {} } };
	for _, other in ipairs(friends) do
		if other ~= user then
			roster[other .. "@" .. host] = {
				subscription = "both",
				groups = { [default_group] = true },
				name = nicknames[other],
			};
		end
	end
	local ok, err = rosters:set(user, roster);
	if not ok then module:log("error", "cannot store the demo roster of %s: %s", user, tostring(err)); end
end

local function seed_vcard(user, nick)
	if vcards:get(user) then return; end
	local card = st.stanza("vCard", { xmlns = "vcard-temp" }):text_tag("NICKNAME", nick);
	local ok, err = vcards:set(user, st.preserialize(card));
	if not ok then module:log("error", "cannot store the demo vCard of %s: %s", user, tostring(err)); end
end

for _, user in ipairs(friends) do seed_roster(user); end
for user, nick in pairs(nicknames) do seed_vcard(user, nick); end
