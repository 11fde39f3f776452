// The built-in country, province and city lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "widgets/RegionTable.h"

namespace {

TEST(RegionTableTest, ProvincesInDisplayOrder) {
  CRegionTable t;
  const auto& p = t.Provinces();
  ASSERT_EQ(p.size(), 34u);
  EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + 3),
            (std::vector<std::string>{"北京市", "天津市", "河北省"}));
  EXPECT_EQ(std::vector<std::string>(p.end() - 3, p.end()),
            (std::vector<std::string>{"台湾省", "香港特别行政区", "澳门特别行政区"}));
  // Every province is a key, and the sizes add up.
  size_t places = 0, empty = 0, longest = 0;
  std::string longestName;
  for (const std::string& name : p) {
    // A null list means the province is unknown; an empty one means it is known but has no places.
    // The first must not happen for a listed province, the second is counted in empty.
    const auto* list = t.Places(CRegionTable::kCountry, name);
    ASSERT_NE(list, nullptr) << name;
    places += list->size();
    empty += list->empty();
    // Strictly greater, so on a tie the earlier province would keep its place.
    if (list->size() > longest) {
      longest = list->size();
      longestName = name;
    }
  }
  EXPECT_EQ(places, 428u);
  EXPECT_EQ(empty, 3u);
  EXPECT_EQ(longestName, "重庆市");
  EXPECT_EQ(longest, 36u);
}

TEST(RegionTableTest, Lookups) {
  CRegionTable t;
  struct Case {
    const char* country;
    const char* province;
    bool found;
    size_t size;
    const char* first;
    const char* last;
  };
  // The first and last names are blank where there is no place to compare, and found is what
  // separates a known but empty province from an unknown name.
  const Case cases[] = {
      {"中国", "海南省", true, 3, "海口市", "省直辖县级行政单位"},
      {"中国", "香港特别行政区", true, 0, "", ""},
      {"中国", "内蒙古自治区", true, 13, "呼和浩特市", "阿拉善盟"},
      {"中国", "山东省", true, 17, "济南市", "荷泽市"},
      {"中国", "新疆维吾尔自治区", true, 15, "乌鲁木齐市", "省直辖行政单位"},
      {"中国", "北京市", true, 18, "东城区", "延庆县"},
      {"中国", "海南", false, 0, "", ""},     // without its suffix
      {"中国", "北京市 ", false, 0, "", ""},  // no trimming
      {"中华", "北京市", false, 0, "", ""},   // unknown country
      {"", "", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    const auto* list = t.Places(c.country, c.province);
    ASSERT_EQ(list != nullptr, c.found) << c.province;
    if (!list) continue;
    ASSERT_EQ(list->size(), c.size) << c.province;
    // front() and back() are undefined on an empty list, so a known but empty province stops here.
    if (c.size == 0) continue;
    EXPECT_EQ(list->front(), c.first) << c.province;
    EXPECT_EQ(list->back(), c.last) << c.province;
  }
  const auto* mongolia = t.Places("中国", "内蒙古自治区");
  // Both names are entries of their own among the 13, so merging them would break the size checked
  // above.
  EXPECT_EQ(std::count(mongolia->begin(), mongolia->end(), "乌兰察布市"), 1);
  EXPECT_EQ(std::count(mongolia->begin(), mongolia->end(), "乌兰察布盟"), 1);
}

}  // namespace
