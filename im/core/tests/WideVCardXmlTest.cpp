// The vcard-temp mapping of the wide vCard record: every field through XML
// text and back, and what is read from elements that other clients write.
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "im/Records.h"

namespace {

using gloox::Tag;
using im::WideVCard;

// Parses one XML element from text, as the client receives it.
class OneElement : public gloox::TagHandler {
 public:
  // The parser keeps ownership of the tag it passes in, so a clone is stored. A second element
  // would replace the first.
  void handleTag(Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<Tag> tag_;
};

// The text is taken by value because feed() wants a modifiable string.
std::unique_ptr<Tag> Parse(std::string xml) {
  OneElement handler;
  gloox::Parser parser(&handler);
  // feed() returns -1 when it accepted the whole text and an error position otherwise. EXPECT is
  // used since ASSERT cannot return from a function with a result; after a failure the returned
  // pointer may be null.
  EXPECT_EQ(parser.feed(xml), -1) << xml;
  // The move must be spelled out: tag_ is a member of the handler, not a local variable, so
  // returning it would otherwise try to copy a unique_ptr.
  return std::move(handler.tag_);
}

// The record as its element's text, parsed again.
std::unique_ptr<Tag> OnTheWire(const WideVCard& card) {
  // tag() hands over a raw pointer that the caller must delete.
  std::unique_ptr<Tag> tag(card.tag());
  return Parse(tag->xml());
}

WideVCard ReadXml(const std::string& xml) {
  const std::unique_ptr<Tag> tag = Parse(xml);
  // The element is destroyed when this returns, so checks on the result see only what the record
  // itself holds.
  return WideVCard(tag.get());
}

// Names come in document order with repeats kept, so comparing the list checks order, presence and
// the absence of extra children at once.
std::vector<std::string> ChildNames(const Tag* tag) {
  std::vector<std::string> names;
  for (const Tag* child : tag->children()) names.push_back(child->name());
  return names;
}

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an unsigned char could never reach 256. The result includes NUL
  // and bytes that are neither valid UTF-8 nor legal XML, so a picture holding them survives only
  // if it is encoded for the wire.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(WideVCardXml, ADefaultRecordWritesOnlyTheElementWithItsTwoAttributes) {
  // The temporary record dies at the end of this statement, so the element must not depend on it
  // afterwards.
  const std::unique_ptr<Tag> tag(WideVCard().tag());
  EXPECT_EQ(tag->name(), "vCard");
  EXPECT_EQ(tag->xmlns(), "vcard-temp");
  EXPECT_EQ(tag->findAttribute("version"), "3.0");
  // A default record does have a product id, as the null element test shows, yet no child is
  // written for it.
  EXPECT_TRUE(tag->children().empty());
}

TEST(WideVCardXml, EveryWrittenFieldComesBackThroughTheWire) {
  WideVCard card;
  // The angle brackets, ampersand and quotes only come back if they are escaped on writing and
  // unescaped on parsing.
  card.setFormattedname(u"\u5f20\u4e09 <Zhang & \"San\">");
  card.setNickname(u"\u5c0f\u5f20");
  card.setUrl(u"https://example.org/?a=1&b=2");
  card.setBday(u"1990-02-03");
  card.setJabberid(u"10001@localhost");
  card.setTitle(u"\u5de5\u7a0b\u5e08");
  card.setRole(u"developer");
  card.setNote(u"line one\nline two \U0001F600");
  card.setDesc(u"\u63cf\u8ff0");
  card.setMailer(u"mailer");
  card.setTz(u"+08:00");
  card.setRev(u"2026-12-17T20:00:00Z");
  card.setSortstring(u"zhang");
  card.setUid(u"uid-1");
  card.setSex(u"\u5973");
  card.setName(u"\u5f20", u"\u4e09", u"M", u"Dr.", u"Jr.");
  // Two arguments give a type and raw bytes; the one-argument form used for the logo below gives a
  // URL.
  card.setPhoto(u"image/png", AllBytes());
  card.setLogo(u"https://example.org/logo.png");
  // The flags are bits combined with OR, and each comes back as its own bool in the entry.
  card.addEmail(u"a@example.org", WideVCard::AddrTypeInet | WideVCard::AddrTypePref);
  card.addEmail(u"\u7528\u6237@example.org", WideVCard::AddrTypeX400 | WideVCard::AddrTypeHome);
  card.addTelephone(u"+86 139", WideVCard::AddrTypeCell | WideVCard::AddrTypeVoice);
  card.addAddress(u"PO 1", u"Room 2", u"\u957f\u5b89\u8857 3", u"\u5317\u4eac", u"BJ", u"100000",
                  u"\u4e2d\u56fd", WideVCard::AddrTypeWork | WideVCard::AddrTypeIntl);
  card.setGeo(u"39.9", u"116.4");
  card.setOrganization(u"\u516c\u53f8", {u"R&D", u"\u5ba2\u6237\u7aef"});
  card.setClass(WideVCard::ClassConfidential);

  const std::unique_ptr<Tag> wire = OnTheWire(card);
  WideVCard back(wire.get());

  EXPECT_EQ(back.formattedname(), card.formattedname());
  EXPECT_EQ(back.nickname(), card.nickname());
  EXPECT_EQ(back.url(), card.url());
  EXPECT_EQ(back.bday(), card.bday());
  EXPECT_EQ(back.jabberid(), card.jabberid());
  EXPECT_EQ(back.title(), card.title());
  EXPECT_EQ(back.role(), card.role());
  EXPECT_EQ(back.note(), card.note());
  EXPECT_EQ(back.desc(), card.desc());
  EXPECT_EQ(back.mailer(), card.mailer());
  EXPECT_EQ(back.tz(), card.tz());
  EXPECT_EQ(back.rev(), card.rev());
  EXPECT_EQ(back.sortstring(), card.sortstring());
  EXPECT_EQ(back.uid(), card.uid());
  EXPECT_EQ(back.sex(), u"\u5973");
  // The product id is not written, so a record read back has none.
  EXPECT_TRUE(back.prodid().empty());

  EXPECT_TRUE(back.nameSet());
  EXPECT_EQ(back.name().family, u"\u5f20");
  EXPECT_EQ(back.name().given, u"\u4e09");
  EXPECT_EQ(back.name().middle, u"M");
  EXPECT_EQ(back.name().prefix, u"Dr.");
  EXPECT_EQ(back.name().suffix, u"Jr.");

  EXPECT_TRUE(back.photoSet());
  EXPECT_EQ(back.photo().type, u"image/png");
  EXPECT_EQ(back.photo().binval, AllBytes());
  EXPECT_TRUE(back.photo().extval.empty());
  EXPECT_TRUE(back.logoSet());
  EXPECT_EQ(back.logo().extval, u"https://example.org/logo.png");

  // The size is asserted before front() and back() are used, since both are undefined on an empty
  // list.
  ASSERT_EQ(back.emailAddresses().size(), 2u);
  const WideVCard::Email& first = back.emailAddresses().front();
  EXPECT_EQ(first.userid, u"a@example.org");
  EXPECT_TRUE(first.internet && first.pref);
  // Checking the unset flags as well catches a bit that is mapped to more than one flag.
  EXPECT_FALSE(first.home || first.work || first.x400);
  const WideVCard::Email& second = back.emailAddresses().back();
  EXPECT_EQ(second.userid, u"\u7528\u6237@example.org");
  EXPECT_TRUE(second.x400 && second.home);
  EXPECT_FALSE(second.internet || second.pref || second.work);

  ASSERT_EQ(back.telephone().size(), 1u);
  EXPECT_EQ(back.telephone().front().number, u"+86 139");
  EXPECT_TRUE(back.telephone().front().cell && back.telephone().front().voice);

  ASSERT_EQ(back.addresses().size(), 1u);
  const WideVCard::Address& address = back.addresses().front();
  EXPECT_EQ(address.pobox, u"PO 1");
  EXPECT_EQ(address.extadd, u"Room 2");
  EXPECT_EQ(address.street, u"\u957f\u5b89\u8857 3");
  EXPECT_EQ(address.locality, u"\u5317\u4eac");
  EXPECT_EQ(address.region, u"BJ");
  EXPECT_EQ(address.pcode, u"100000");
  EXPECT_EQ(address.ctry, u"\u4e2d\u56fd");
  EXPECT_TRUE(address.work && address.intl);
  EXPECT_FALSE(address.home || address.dom || address.postal || address.parcel || address.pref);

  EXPECT_EQ(back.geo().latitude, u"39.9");
  EXPECT_EQ(back.geo().longitude, u"116.4");
  EXPECT_EQ(back.org().name, u"\u516c\u53f8");
  EXPECT_EQ(back.org().units, (std::list<std::u16string>{u"R&D", u"\u5ba2\u6237\u7aef"}));
  EXPECT_EQ(back.classification(), WideVCard::ClassConfidential);
}

TEST(WideVCardXml, TheSexIsWrittenAsUtf8AndReadBack) {
  WideVCard card;
  card.setSex(u"\u7537");
  const std::unique_ptr<Tag> tag(card.tag());
  EXPECT_EQ(ChildNames(tag.get()), std::vector<std::string>{"SEX"});
  // U+7537 is 0111 010100 110111 in bits, which gives the three bytes E7 94 B7.
  EXPECT_EQ(tag->findChild("SEX")->cdata(), "\xe7\x94\xb7");
  EXPECT_EQ(ReadXml(tag->xml()).sex(), u"\u7537");
  // Another client's vCard without the field leaves it empty.
  WideVCard other;
  // The field is filled first so that the empty result below proves that reading cleared it, not
  // that it was never set.
  other.setSex(u"\u5973");
  const std::unique_ptr<Tag> none = Parse("<vCard xmlns='vcard-temp'><FN>x</FN></vCard>");
  other.VCardFromTag(none.get());
  EXPECT_TRUE(other.sex().empty());
}

// Every flag of every entry kind alone, through the wire.
TEST(WideVCardXml, EachEntryFlagComesBackAlone) {
  // Each row ties one bit to the bool it sets in each entry kind. A null member pointer means that
  // the kind has no such flag.
  struct Case {
    int bit;
    bool WideVCard::Email::*email;
    bool WideVCard::Telephone::*tel;
    bool WideVCard::Address::*address;
  };
  using E = WideVCard::Email;
  using T = WideVCard::Telephone;
  using A = WideVCard::Address;
  const Case cases[] = {
      {WideVCard::AddrTypeHome, &E::home, &T::home, &A::home},
      {WideVCard::AddrTypeWork, &E::work, &T::work, &A::work},
      {WideVCard::AddrTypePref, &E::pref, &T::pref, &A::pref},
      {WideVCard::AddrTypeX400, &E::x400, nullptr, nullptr},
      {WideVCard::AddrTypeInet, &E::internet, nullptr, nullptr},
      {WideVCard::AddrTypeParcel, nullptr, nullptr, &A::parcel},
      {WideVCard::AddrTypePostal, nullptr, nullptr, &A::postal},
      {WideVCard::AddrTypeDom, nullptr, nullptr, &A::dom},
      {WideVCard::AddrTypeIntl, nullptr, nullptr, &A::intl},
      {WideVCard::AddrTypeVoice, nullptr, &T::voice, nullptr},
      {WideVCard::AddrTypeFax, nullptr, &T::fax, nullptr},
      {WideVCard::AddrTypePager, nullptr, &T::pager, nullptr},
      {WideVCard::AddrTypeMsg, nullptr, &T::msg, nullptr},
      {WideVCard::AddrTypeCell, nullptr, &T::cell, nullptr},
      {WideVCard::AddrTypeVideo, nullptr, &T::video, nullptr},
      {WideVCard::AddrTypeBbs, nullptr, &T::bbs, nullptr},
      {WideVCard::AddrTypeModem, nullptr, &T::modem, nullptr},
      {WideVCard::AddrTypeIsdn, nullptr, &T::isdn, nullptr},
      {WideVCard::AddrTypePcs, nullptr, &T::pcs, nullptr},
  };
  // These lists must name every flag of their struct: one left out here would never be checked for
  // being set by a wrong bit.
  const bool E::*all_email[] = {&E::home, &E::work, &E::internet, &E::pref, &E::x400};
  const bool T::*all_tel[] = {&T::home, &T::work, &T::voice, &T::fax, &T::pager,
                              &T::msg,  &T::cell, &T::video, &T::bbs, &T::modem,
                              &T::isdn, &T::pcs,  &T::pref};
  const bool A::*all_address[] = {&A::home, &A::work, &A::postal, &A::parcel,
                                  &A::pref, &A::dom,  &A::intl};
  for (const Case& c : cases) {
    SCOPED_TRACE("bit " + std::to_string(c.bit));
    WideVCard card;
    // All three kinds get the bit, even those without a flag for it. AddrTypeX400, for example,
    // must set x400 in the email and leave the telephone and the address with no flag at all.
    card.addEmail(u"e@example.org", c.bit);
    card.addTelephone(u"1", c.bit);
    card.addAddress(u"", u"", u"street", u"", u"", u"", u"", c.bit);
    const std::unique_ptr<Tag> wire = OnTheWire(card);
    WideVCard back(wire.get());
    ASSERT_EQ(back.emailAddresses().size(), 1u);
    ASSERT_EQ(back.telephone().size(), 1u);
    ASSERT_EQ(back.addresses().size(), 1u);
    for (auto flag : all_email) {
      // Exactly the row's flag must be true. When the row holds a null pointer the comparison is
      // false for every flag, so all of them are expected to be unset.
      EXPECT_EQ(back.emailAddresses().front().*flag, flag == c.email);
    }
    for (auto flag : all_tel) EXPECT_EQ(back.telephone().front().*flag, flag == c.tel);
    for (auto flag : all_address) {
      EXPECT_EQ(back.addresses().front().*flag, flag == c.address);
    }
  }
}

TEST(WideVCardXml, ChildrenAreWrittenInTheirFixedOrder) {
  WideVCard card;
  // The setters run in nearly the reverse of the expected order, so the order of the children
  // cannot come from the order of the calls.
  card.setClass(WideVCard::ClassPublic);
  card.setOrganization(u"org", {});
  card.setGeo(u"1", u"2");
  card.addTelephone(u"1", WideVCard::AddrTypePref | WideVCard::AddrTypeHome);
  card.addAddress(u"", u"", u"s", u"", u"", u"", u"c",
                  WideVCard::AddrTypeDom | WideVCard::AddrTypeIntl | WideVCard::AddrTypeHome);
  card.addEmail(u"e@x", WideVCard::AddrTypePref | WideVCard::AddrTypeInet);
  card.addLabel({u"line"}, WideVCard::AddrTypeHome);
  card.setLogo(u"u");
  card.setPhoto(u"p");
  card.setName(u"f", u"g");
  card.setSex(u"s");
  card.setProdid(u"Other");
  card.setFormattedname(u"fn");
  const std::unique_ptr<Tag> tag(card.tag());
  // The product id is not written; labels are, after the addresses.
  EXPECT_EQ(ChildNames(tag.get()),
            (std::vector<std::string>{"FN", "SEX", "N", "PHOTO", "LOGO", "EMAIL", "ADR", "LABEL",
                                      "TEL", "GEO", "ORG", "CLASS"}));
  // Flags come before the content here and in EMAIL, while TEL puts its NUMBER first.
  EXPECT_EQ(ChildNames(tag->findChild("LABEL")), (std::vector<std::string>{"HOME", "LINE"}));
  EXPECT_EQ(ChildNames(tag->findChild("EMAIL")),
            (std::vector<std::string>{"INTERNET", "PREF", "USERID"}));
  // Domestic wins over international.
  EXPECT_EQ(ChildNames(tag->findChild("ADR")),
            (std::vector<std::string>{"HOME", "DOM", "STREET", "CTRY"}));
  EXPECT_EQ(ChildNames(tag->findChild("TEL")),
            (std::vector<std::string>{"NUMBER", "HOME", "PREF"}));
  // The parts that were not given leave no empty elements behind, just as the ADR above has only
  // STREET and CTRY.
  EXPECT_EQ(ChildNames(tag->findChild("N")), (std::vector<std::string>{"FAMILY", "GIVEN"}));
  EXPECT_EQ(ChildNames(tag->findChild("CLASS")), std::vector<std::string>{"PUBLIC"});
  // A picture given by URL is written without TYPE or BINVAL.
  EXPECT_EQ(ChildNames(tag->findChild("PHOTO")), std::vector<std::string>{"EXTVAL"});
}

TEST(WideVCardXml, ReadingIgnoresUnknownChildrenAndSkipsIncompleteEntries) {
  const WideVCard card = ReadXml(
      "<vCard xmlns='vcard-temp'>"
      "<X-GENDER>female</X-GENDER><FN>fn</FN>"
      "<EMAIL><HOME/></EMAIL>"
      "<EMAIL><WORK/><USERID>w@example.org</USERID></EMAIL>"
      "<TEL><HOME/></TEL>"
      "<ADR><DOM/><INTL/><STREET>s</STREET></ADR>"
      "<ADR><INTL/></ADR>"
      "<LABEL><LINE>one</LINE><HOME/><LINE>two</LINE></LABEL>"
      "<ORG><ORGUNIT>u1</ORGUNIT><ORGNAME>n</ORGNAME><ORGUNIT>u2</ORGUNIT></ORG>"
      "<CLASS><PUBLIC/><PRIVATE/></CLASS>"
      "</vCard>");
  EXPECT_EQ(card.formattedname(), u"fn");
  // X-GENDER is an unknown child and is not taken for SEX.
  EXPECT_TRUE(card.sex().empty());
  EXPECT_TRUE(card.prodid().empty());
  // The checks below run on a copy, so they also show that copying carries the lists and the
  // nested values over.
  WideVCard copy = card;
  // The EMAIL without a USERID is dropped, and so is the TEL without a NUMBER.
  ASSERT_EQ(copy.emailAddresses().size(), 1u);
  EXPECT_EQ(copy.emailAddresses().front().userid, u"w@example.org");
  EXPECT_TRUE(copy.telephone().empty());
  // An address has no required part: the second ADR holds only a flag and still counts as an
  // entry.
  ASSERT_EQ(copy.addresses().size(), 2u);
  EXPECT_TRUE(copy.addresses().front().dom);
  // DOM wins over INTL on reading too, when an element carries both.
  EXPECT_FALSE(copy.addresses().front().intl);
  EXPECT_EQ(copy.addresses().front().street, u"s");
  EXPECT_TRUE(copy.addresses().back().intl);
  ASSERT_EQ(copy.labels().size(), 1u);
  EXPECT_EQ(copy.labels().front().lines, (std::list<std::u16string>{u"one", u"two"}));
  EXPECT_TRUE(copy.labels().front().home);
  EXPECT_EQ(copy.org().name, u"n");
  // The units keep their document order even though ORGNAME stands between them.
  EXPECT_EQ(copy.org().units, (std::list<std::u16string>{u"u1", u"u2"}));
  // The element names PUBLIC and then PRIVATE, and the record ends up private.
  EXPECT_EQ(copy.classification(), WideVCard::ClassPrivate);
  EXPECT_FALSE(copy.nameSet() || copy.photoSet() || copy.logoSet());
}

// Reading is neither a pure merge nor a full replacement. Name parts, the organization name and
// the photo URL survive, while the nickname, the emails and the organization units are emptied
// when the element lacks them. Code that reuses a record has to expect this mix.
TEST(WideVCardXml, ReadingIntoAFilledRecordKeepsWhatTheElementDoesNotMention) {
  WideVCard card;
  card.setName(u"family", u"given", u"middle");
  card.setGeo(u"1", u"2");
  card.setOrganization(u"org", {u"unit"});
  card.setPhoto(u"http://old");
  card.setNickname(u"old nick");
  card.setProdid(u"Other");
  // Zero means an entry with no flags.
  card.addEmail(u"old@example.org", 0);
  const std::unique_ptr<Tag> tag = Parse(
      "<vCard xmlns='vcard-temp'><PRODID>P</PRODID><N><GIVEN>new</GIVEN></N>"
      "<GEO><LAT>5</LAT></GEO></vCard>");
  card.VCardFromTag(tag.get());
  EXPECT_TRUE(card.nameSet());
  EXPECT_EQ(card.name().family, u"family");
  // Only GIVEN is in the element, so it alone is replaced between the old family and middle names.
  EXPECT_EQ(card.name().given, u"new");
  EXPECT_EQ(card.name().middle, u"middle");
  // GEO empties the part it lacks.
  EXPECT_EQ(card.geo().latitude, u"5");
  EXPECT_TRUE(card.geo().longitude.empty());
  EXPECT_EQ(card.org().name, u"org");
  // The element has no ORG at all, and still the units are gone while the name above stays.
  EXPECT_TRUE(card.org().units.empty());
  EXPECT_EQ(card.photo().extval, u"http://old");
  // The old URL is still stored although photoSet() is false, so photo() alone does not tell
  // whether the element just read had a picture.
  EXPECT_FALSE(card.photoSet());
  EXPECT_TRUE(card.nickname().empty());
  // PRODID is taken over on reading, although it is never written.
  EXPECT_EQ(card.prodid(), u"P");
  EXPECT_TRUE(card.emailAddresses().empty());
}

TEST(WideVCardXml, PicturesPreferTheUrlAndNeedReadableBytes) {
  struct Case {
    const char* inner;
    bool set;
    std::u16string extval;
    std::string binval;
  };
  // AAEC decodes to the bytes 0, 1, 2 and AwQF to 3, 4, 5. The expected strings carry an explicit
  // length because they start with a NUL. A URL wins over bytes, bytes need a TYPE, and a missing
  // or misplaced padding sign makes the whole value unreadable.
  const Case cases[] = {
      {"<EXTVAL>http://x/p.png</EXTVAL><TYPE>image/png</TYPE><BINVAL>AAEC</BINVAL>", true,
       u"http://x/p.png", ""},
      {"<TYPE>image/png</TYPE><BINVAL>AAEC</BINVAL>", true, u"", std::string("\0\1\2", 3)},
      // Other clients break long values into lines.
      {"<TYPE>image/png</TYPE><BINVAL>AAEC\n  AwQF\r\n</BINVAL>", true, u"",
       std::string("\0\1\2\3\4\5", 6)},
      {"<TYPE>image/png</TYPE><BINVAL>AAE=</BINVAL>", true, u"", std::string("\0\1", 2)},
      {"<BINVAL>AAEC</BINVAL>", false, u"", ""},
      {"<TYPE>image/png</TYPE>", false, u"", ""},
      {"<TYPE>image/png</TYPE><BINVAL>!!!!</BINVAL>", false, u"", ""},
      {"<TYPE>image/png</TYPE><BINVAL>AAE</BINVAL>", false, u"", ""},
      {"<TYPE>image/png</TYPE><BINVAL>A=EC</BINVAL>", false, u"", ""},
  };
  // A picture over the size bound is not decoded; one of 5 MB in lines is.
  {
    // Four of the five characters in a line carry three bytes; the line break adds to the length
    // of the text but not to the picture.
    const std::string line = "AAAA\n";
    std::string big;
    for (size_t i = 0; i < 5u * 1024 * 1024 / 3; ++i) big += line;
    const WideVCard taken =
        ReadXml("<vCard xmlns='vcard-temp'><PHOTO><TYPE>image/png</TYPE><BINVAL>" + big +
                "</BINVAL></PHOTO></vCard>");
    EXPECT_TRUE(taken.photoSet());
    // The division comes first and rounds down: 1747626 lines of three bytes give 5242878 bytes,
    // two short of 5 MiB. The text itself is about 8.7 million characters long.
    EXPECT_EQ(taken.photo().binval.size(), 5u * 1024 * 1024 / 3 * 3);
    // 12 MiB of the letter A is well-formed base64 for 9 MiB of zero bytes, its length being a
    // multiple of four, so only the size can be the reason for refusing it.
    const WideVCard refused =
        ReadXml("<vCard xmlns='vcard-temp'><PHOTO><TYPE>image/png</TYPE><BINVAL>" +
                std::string(12u * 1024 * 1024, 'A') + "</BINVAL></PHOTO></vCard>");
    EXPECT_FALSE(refused.photoSet());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    // PHOTO and LOGO follow the same rules, so every row runs through both.
    for (const std::string element : {"PHOTO", "LOGO"}) {
      const WideVCard card = ReadXml("<vCard xmlns='vcard-temp'><" + element + ">" + c.inner +
                                     "</" + element + "></vCard>");
      const bool photo = element == "PHOTO";
      EXPECT_EQ(photo ? card.photoSet() : card.logoSet(), c.set);
      // The picture must land only in the field of its own element.
      EXPECT_EQ(photo ? card.logoSet() : card.photoSet(), false);
      const WideVCard::Photo& picture = photo ? card.photo() : card.logo();
      EXPECT_EQ(picture.extval, c.extval);
      // Rows that are not set expect empty values here, so a value that fails to decode must not
      // leave partial bytes in the record.
      EXPECT_EQ(picture.binval, c.binval);
    }
  }
}

TEST(WideVCardXml, ChineseTextArrivingAsUtf8IsReadAsWideText) {
  const WideVCard card = ReadXml(
      "<vCard xmlns='vcard-temp'><NICKNAME>\xe5\xb0\x8f\xe7\x8e\x8b</NICKNAME>"
      "<SEX>\xe7\x94\xb7</SEX><DESC>\xf0\x9f\x98\x80</DESC></vCard>");
  EXPECT_EQ(card.nickname(), u"\u5c0f\u738b");
  EXPECT_EQ(card.sex(), u"\u7537");
  // The four UTF-8 bytes become two UTF-16 units, a surrogate pair.
  EXPECT_EQ(card.desc(), u"\U0001F600");
}

// Characters that XML cannot carry would make the XML library drop the whole
// text; only they are replaced.
TEST(WideVCardXml, TextsXmlCannotCarryKeepTheirOtherCharacters) {
  WideVCard card;
  // The text is joined from pieces because in a single literal the hex escape would swallow the
  // following b.
  card.setNote(std::u16string(u"a") + char16_t(1) + u"b");
  // WideToUtf8 throws on a lone surrogate like this one, so the record has to replace it before
  // converting.
  card.setDesc(std::u16string(u"c") + char16_t(0xD800) + u"d");
  const std::unique_ptr<Tag> wire = OnTheWire(card);
  WideVCard back(wire.get());
  // One bad character becomes one U+FFFD, and its neighbours stay in place.
  EXPECT_EQ(back.note(), u"a\uFFFDb");
  EXPECT_EQ(back.desc(), u"c\uFFFDd");
}

TEST(WideVCardXml, ANullElementChangesNothing) {
  WideVCard card;
  card.setNickname(u"n");
  card.VCardFromTag(nullptr);
  // A real element without NICKNAME would have emptied this field; a null one returns before
  // anything is cleared.
  EXPECT_EQ(card.nickname(), u"n");
  EXPECT_EQ(card.prodid(), u"Quorvane");
  // The cast selects the constructor that takes an element. With null it leaves a default record,
  // including the default product id.
  const WideVCard fromNull(static_cast<const Tag*>(nullptr));
  EXPECT_EQ(fromNull.prodid(), u"Quorvane");
}

}  // namespace
