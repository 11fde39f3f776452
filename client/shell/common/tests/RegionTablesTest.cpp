/*
 * Pins the contents of RegionTables: the order of the provinces and the city list that Lookup
 * gives for a country and province. Lookup returns a pointer, so an unknown name (null) differs
 * from a known province without cities (an empty list).
 */
#include <gtest/gtest.h>

#include "shell/RegionTables.h"

namespace {

TEST(RegionTables, ProvincesInDisplayOrderWithTheirCities) {
  const RegionTables tables;
  const auto& provinces = tables.Provinces();
  ASSERT_EQ(provinces.size(), 34u);
  EXPECT_EQ(provinces[0], "北京市");
  EXPECT_EQ(provinces[1], "天津市");
  EXPECT_EQ(provinces[2], "河北省");
  EXPECT_EQ(provinces[31], "台湾省");
  EXPECT_EQ(provinces[33], "澳门特别行政区");

  size_t cities = 0;
  size_t longest = 0;
  std::string longestName;
  for (const std::string& province : provinces) {
    const auto* list = tables.Lookup(RegionTables::kCountry, province);
    ASSERT_NE(list, nullptr) << province;
    cities += list->size();
    // Strictly greater, so on a tie the first province in display order would keep the place.
    if (list->size() > longest) {
      longest = list->size();
      longestName = province;
    }
  }
  EXPECT_EQ(cities, 428u);
  EXPECT_EQ(longestName, "重庆市");
  EXPECT_EQ(longest, 36u);

  const auto* hainan = tables.Lookup("中国", "海南省");
  EXPECT_EQ(*hainan, (std::vector<std::string>{"海口市", "三亚市", "省直辖县级行政单位"}));
  EXPECT_TRUE(tables.Lookup("中国", "香港特别行政区")->empty());
  EXPECT_EQ(tables.Lookup("中国", "山东省")->back(), "荷泽市");
  // Two entries differ only in their last character; both must stay, at these positions.
  const auto* inner = tables.Lookup("中国", "内蒙古自治区");
  EXPECT_EQ((*inner)[8], "乌兰察布市");
  EXPECT_EQ((*inner)[11], "乌兰察布盟");
}

TEST(RegionTables, UnknownNamesGiveNothing) {
  const RegionTables tables;
  EXPECT_EQ(tables.Lookup("中国", "广东"), nullptr);  // without its suffix
  EXPECT_EQ(tables.Lookup("China", "广东省"), nullptr);
  EXPECT_EQ(tables.Lookup("中国", ""), nullptr);
}

}  // namespace
