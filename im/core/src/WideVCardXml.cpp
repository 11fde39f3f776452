// The vcard-temp element mapping of the wide vCard record: reading a "vCard"
// element into the record and building one from it. Texts are UTF-8 on the
// wire and UTF-16 in the record.
#include <gloox/base64.h>
#include <gloox/tag.h>

#include "im/Records.h"
#include "imcore/PeerText.h"

namespace im {
namespace {

using gloox::Tag;

// Turns a vCard element into the wide record and the record back into an element. VCardFromTag
// resets the flags and lists, looks up the simple texts by name, then walks the children for the
// structured ones; tag() builds a new tree from the same members. The small read helpers differ in
// what they do when a child is missing, so they cannot be swapped. Three flags, m_nameSet,
// m_photoSet and m_logoSet, link the two directions: reading raises them, and writing tests them
// before it emits N, PHOTO or LOGO.
const char* const kNsVCard = "vcard-temp";
// Pictures of up to 8 MiB (Base64 text with line breaks): larger ones are
// not read, so that a peer cannot make every reader decode any amount.
constexpr size_t kMaxPictureBase64Chars = 8u * 1024 * 1024 / 3 * 4 * 104 / 100;

// Base64 (RFC 4648 alphabet) as found in BINVAL. Line breaks and other white
// space, which many clients put into long values, are skipped. Anything else
// outside the alphabet, or padding in the wrong place, makes the value
// unreadable: false, and `out` is left alone.
bool DecodeBase64(const std::string& text, std::string& out) {
  // The checks run on a compact copy because the multiple-of-four rule and the padding positions
  // count Base64 characters, not the line breaks between them.
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    compact.push_back(c);
  }
  // Four characters carry three bytes, so a cut-off value usually shows as a remainder here. An
  // empty or all-blank text has size 0, passes, skips the loop and returns true.
  if (compact.size() % 4 != 0) return false;
  size_t padding = 0;
  // For size 4 an equals sign is accepted at index 2 or 3: "QQ==" passes, while "Q===" fails at
  // index 1, since 1 + 2 is below 4. "QQ=A" gets past that test but is refused because a letter
  // follows the padding.
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '=') {
      // Padding only in the last two places of the last quantum.
      if (i + 2 < compact.size()) return false;
      ++padding;
      continue;
    }
    if (padding > 0) return false;
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return false;
  }
  out = gloox::Base64::decode64(compact);
  return true;
}

// The field becomes the text of the child `name`, or empty without one.
void CheckField(const Tag* tag, const char* name, std::u16string& field) {
  // findChild gives the first direct child of that name, or null. Clearing on null matters when a
  // record is filled a second time: the old card's NICKNAME must not survive into a card without
  // one.
  const Tag* child = tag->findChild(name);
  field = child ? WideFromPeer(child->cdata()) : std::u16string();
}

// Assigns the text of the child `name` when there is one.
void AssignWhenPresent(const Tag* tag, const char* name, std::u16string& field) {
  // With two N elements the second replaces just the parts it carries: FAMILY from the first and
  // MIDDLE from the second end up side by side.
  if (const Tag* child = tag->findChild(name)) field = WideFromPeer(child->cdata());
}

// For records that are built fresh, such as Address, where there is no earlier text to keep or
// clear.
std::u16string TextOf(const Tag* tag, const char* name) {
  const Tag* child = tag->findChild(name);
  return child ? WideFromPeer(child->cdata()) : std::u16string();
}

// Flags are read by presence alone; text inside the element is not looked at.
bool Has(const Tag* tag, const char* name) { return tag->hasChild(name); }

// The new Tag attaches itself to the parent, which deletes it later, so the pointer can be dropped
// here. Empty text writes no element, and CheckField turns a missing element back into empty text.
void InsertField(Tag* parent, const char* name, const std::u16string& text) {
  if (!text.empty()) new Tag(parent, name, Utf8ForXml(text));
}

// Overload for presence flags. Pass a real std::u16string for texts: a bare char16_t literal would
// convert to bool ahead of the string class and write an empty element.
void InsertField(Tag* parent, const char* name, bool flag) {
  if (flag) new Tag(parent, name);
}

// PHOTO and LOGO: a URL wins over embedded bytes; embedded bytes need both
// the type and a readable BINVAL. Returns whether the picture was taken.
bool ReadPicture(const Tag* tag, WideVCard::Photo& picture) {
  if (const Tag* extval = tag->findChild("EXTVAL")) {
    picture.extval = WideFromPeer(extval->cdata());
    return true;
  }
  const Tag* type = tag->findChild("TYPE");
  const Tag* binval = tag->findChild("BINVAL");
  if (!type || !binval) return false;
  // A peer's picture is bounded before it is decoded.
  if (binval->cdata().size() > kMaxPictureBase64Chars) return false;
  // Type and bytes are stored together after decoding has succeeded, so an unreadable value
  // changes neither of them.
  std::string bytes;
  if (!DecodeBase64(binval->cdata(), bytes)) return false;
  picture.type = WideFromPeer(type->cdata());
  picture.binval = std::move(bytes);
  return true;
}

// Follows the precedence of ReadPicture: a URL is written alone, and bytes go out only together
// with their type. With neither complete, the element itself is still written, but empty.
void WritePicture(Tag* vcard, const char* name, const WideVCard::Photo& picture) {
  Tag* element = new Tag(vcard, name);
  if (!picture.extval.empty()) {
    new Tag(element, "EXTVAL", Utf8ForXml(picture.extval));
  } else if (!picture.type.empty() && !picture.binval.empty()) {
    new Tag(element, "TYPE", Utf8ForXml(picture.type));
    new Tag(element, "BINVAL", gloox::Base64::encode64(picture.binval));
  }
}

// Serves Address and Label alike, since it asks for nothing but the seven flag members. It assigns
// all seven, so the entry's starting values do not matter.
template <typename Entry>
void ReadPlaceFlags(const Tag* tag, Entry& entry) {
  entry.postal = Has(tag, "POSTAL");
  entry.parcel = Has(tag, "PARCEL");
  entry.work = Has(tag, "WORK");
  entry.home = Has(tag, "HOME");
  entry.pref = Has(tag, "PREF");
  entry.dom = Has(tag, "DOM");
  // Must come after the dom line, whose result it reads. An entry with both DOM and INTL gets dom
  // true and intl false.
  entry.intl = !entry.dom && Has(tag, "INTL");
}

// Domestic wins over international.
template <typename Entry>
void WritePlaceFlags(Tag* tag, const Entry& entry) {
  InsertField(tag, "POSTAL", entry.postal);
  InsertField(tag, "PARCEL", entry.parcel);
  InsertField(tag, "HOME", entry.home);
  InsertField(tag, "WORK", entry.work);
  InsertField(tag, "PREF", entry.pref);
  InsertField(tag, "DOM", entry.dom);
  // The test is repeated here for records whose flags were not set by ReadPlaceFlags and may both
  // be true.
  InsertField(tag, "INTL", entry.intl && !entry.dom);
}

}  // namespace

// Delegates to the default constructor first, because VCardFromTag does not assign every member in
// every case; with a null tag the result is simply a default record.
WideVCard::WideVCard(const gloox::Tag* tag) : WideVCard() { VCardFromTag(tag); }

// A null element reads as nothing: the record stays as it is.
void WideVCard::VCardFromTag(const gloox::Tag* tag) {
  if (!tag) return;

  m_class = ClassNone;
  m_prodid = u"Quorvane";
  // The flags drop here and rise again only for a usable element in the new card. The lists are
  // appended to further down, so without the clearing a second card would add its telephones to
  // those of the first.
  m_nameSet = m_photoSet = m_logoSet = false;
  m_emailAddresses.clear();
  m_telephone.clear();
  m_addresses.clear();
  m_labels.clear();
  m_org.units.clear();

  // These texts are looked up by name, so their order in the element does not matter, and of a
  // repeated element the first counts.
  CheckField(tag, "FN", m_formattedname);
  CheckField(tag, "NICKNAME", m_nickname);
  CheckField(tag, "URL", m_url);
  CheckField(tag, "BDAY", m_bday);
  CheckField(tag, "JABBERID", m_jabberid);
  CheckField(tag, "TITLE", m_title);
  CheckField(tag, "ROLE", m_role);
  CheckField(tag, "NOTE", m_note);
  CheckField(tag, "DESC", m_desc);
  CheckField(tag, "MAILER", m_mailer);
  CheckField(tag, "TZ", m_tz);
  CheckField(tag, "PRODID", m_prodid);
  CheckField(tag, "REV", m_rev);
  CheckField(tag, "SORT-STRING", m_sortstring);
  CheckField(tag, "UID", m_uid);
  CheckField(tag, "SEX", m_sex);

  // Structured elements are taken in document order: EMAIL, ADR, LABEL and TEL can each add an
  // entry per element, and names not listed here have no effect.
  for (const Tag* child : tag->children()) {
    const std::string& name = child->name();
    if (name == "N") {
      m_nameSet = true;
      AssignWhenPresent(child, "FAMILY", m_name.family);
      AssignWhenPresent(child, "GIVEN", m_name.given);
      AssignWhenPresent(child, "MIDDLE", m_name.middle);
      AssignWhenPresent(child, "PREFIX", m_name.prefix);
      AssignWhenPresent(child, "SUFFIX", m_name.suffix);
    } else if (name == "PHOTO") {
      // A PHOTO with a TYPE but no BINVAL is not taken and leaves the flag as it was.
      if (ReadPicture(child, m_photo)) m_photoSet = true;
    } else if (name == "LOGO") {
      if (ReadPicture(child, m_logo)) m_logoSet = true;
    } else if (name == "EMAIL") {
      const Tag* userid = child->findChild("USERID");
      // An EMAIL without USERID adds no entry; continue moves on to the card's next child.
      if (!userid) continue;
      Email email;
      email.userid = WideFromPeer(userid->cdata());
      email.internet = Has(child, "INTERNET");
      email.x400 = Has(child, "X400");
      email.work = Has(child, "WORK");
      email.home = Has(child, "HOME");
      email.pref = Has(child, "PREF");
      m_emailAddresses.push_back(std::move(email));
    } else if (name == "ADR") {
      // Unlike EMAIL and TEL, no child is required: an ADR with nothing inside still adds an entry
      // with empty texts.
      Address address;
      address.pobox = TextOf(child, "POBOX");
      address.extadd = TextOf(child, "EXTADD");
      address.street = TextOf(child, "STREET");
      address.locality = TextOf(child, "LOCALITY");
      address.region = TextOf(child, "REGION");
      address.pcode = TextOf(child, "PCODE");
      address.ctry = TextOf(child, "CTRY");
      ReadPlaceFlags(child, address);
      m_addresses.push_back(std::move(address));
    } else if (name == "LABEL") {
      Label label;
      for (const Tag* line : child->findChildren("LINE")) {
        label.lines.push_back(WideFromPeer(line->cdata()));
      }
      ReadPlaceFlags(child, label);
      m_labels.push_back(std::move(label));
    } else if (name == "TEL") {
      // NUMBER is the one required child, so a TEL holding just flags such as CELL is skipped.
      const Tag* number = child->findChild("NUMBER");
      if (!number) continue;
      Telephone tel;
      tel.number = WideFromPeer(number->cdata());
      tel.work = Has(child, "WORK");
      tel.home = Has(child, "HOME");
      tel.voice = Has(child, "VOICE");
      tel.fax = Has(child, "FAX");
      tel.pager = Has(child, "PAGER");
      tel.msg = Has(child, "MSG");
      tel.cell = Has(child, "CELL");
      tel.video = Has(child, "VIDEO");
      tel.bbs = Has(child, "BBS");
      tel.modem = Has(child, "MODEM");
      tel.isdn = Has(child, "ISDN");
      tel.pcs = Has(child, "PCS");
      tel.pref = Has(child, "PREF");
      m_telephone.push_back(std::move(tel));
    } else if (name == "ORG") {
      // Walks the parts because ORGUNIT may repeat: units collect in order, while of several
      // ORGNAME elements the last one stays.
      for (const Tag* part : child->children()) {
        if (part->name() == "ORGNAME") {
          m_org.name = WideFromPeer(part->cdata());
        } else if (part->name() == "ORGUNIT") {
          m_org.units.push_back(WideFromPeer(part->cdata()));
        }
      }
    } else if (name == "GEO") {
      // CheckField empties a missing coordinate, so a GEO with LON alone leaves the latitude
      // empty, and tag() then writes no GEO rather than half a position.
      CheckField(child, "LON", m_geo.longitude);
      CheckField(child, "LAT", m_geo.latitude);
    } else if (name == "CLASS") {
      // The first match in this order decides: PRIVATE together with PUBLIC gives ClassPrivate.
      // With none of the three, m_class keeps the ClassNone of the reset unless an earlier CLASS
      // set it.
      if (Has(child, "PRIVATE")) {
        m_class = ClassPrivate;
      } else if (Has(child, "PUBLIC")) {
        m_class = ClassPublic;
      } else if (Has(child, "CONFIDENTIAL")) {
        m_class = ClassConfidential;
      }
    }
  }
}

// Builds a fresh tree on each call and keeps no pointer to it, so the caller owns the root and,
// through it, the children hung below.
gloox::Tag* WideVCard::tag() const {
  Tag* vcard = new Tag("vCard");
  vcard->setXmlns(kNsVCard);
  vcard->addAttribute("version", "3.0");

  // The product id is never written: every client stamps its own.
  InsertField(vcard, "FN", m_formattedname);
  InsertField(vcard, "NICKNAME", m_nickname);
  InsertField(vcard, "URL", m_url);
  InsertField(vcard, "BDAY", m_bday);
  InsertField(vcard, "JABBERID", m_jabberid);
  InsertField(vcard, "TITLE", m_title);
  InsertField(vcard, "ROLE", m_role);
  InsertField(vcard, "NOTE", m_note);
  InsertField(vcard, "DESC", m_desc);
  InsertField(vcard, "MAILER", m_mailer);
  InsertField(vcard, "TZ", m_tz);
  InsertField(vcard, "REV", m_rev);
  InsertField(vcard, "SORT-STRING", m_sortstring);
  InsertField(vcard, "UID", m_uid);
  InsertField(vcard, "SEX", m_sex);

  // The flag decides, not the parts, so an N that was read without parts is written back as an
  // empty N.
  if (m_nameSet) {
    Tag* n = new Tag(vcard, "N");
    InsertField(n, "FAMILY", m_name.family);
    InsertField(n, "GIVEN", m_name.given);
    InsertField(n, "MIDDLE", m_name.middle);
    InsertField(n, "PREFIX", m_name.prefix);
    InsertField(n, "SUFFIX", m_name.suffix);
  }
  if (m_photoSet) WritePicture(vcard, "PHOTO", m_photo);
  if (m_logoSet) WritePicture(vcard, "LOGO", m_logo);

  for (const Email& email : m_emailAddresses) {
    Tag* element = new Tag(vcard, "EMAIL");
    InsertField(element, "INTERNET", email.internet);
    InsertField(element, "WORK", email.work);
    InsertField(element, "HOME", email.home);
    InsertField(element, "X400", email.x400);
    InsertField(element, "PREF", email.pref);
    InsertField(element, "USERID", email.userid);
  }
  for (const Address& address : m_addresses) {
    Tag* element = new Tag(vcard, "ADR");
    WritePlaceFlags(element, address);
    InsertField(element, "POBOX", address.pobox);
    InsertField(element, "EXTADD", address.extadd);
    InsertField(element, "STREET", address.street);
    InsertField(element, "LOCALITY", address.locality);
    InsertField(element, "REGION", address.region);
    InsertField(element, "PCODE", address.pcode);
    InsertField(element, "CTRY", address.ctry);
  }
  // Labels are written back, so that storing an edited card keeps them.
  for (const Label& label : m_labels) {
    Tag* element = new Tag(vcard, "LABEL");
    WritePlaceFlags(element, label);
    // Lines bypass InsertField, so an empty line is written too and the lines after it keep their
    // positions.
    for (const std::u16string& line : label.lines) new Tag(element, "LINE", Utf8ForXml(line));
  }
  for (const Telephone& tel : m_telephone) {
    Tag* element = new Tag(vcard, "TEL");
    InsertField(element, "NUMBER", tel.number);
    InsertField(element, "HOME", tel.home);
    InsertField(element, "WORK", tel.work);
    InsertField(element, "VOICE", tel.voice);
    InsertField(element, "FAX", tel.fax);
    InsertField(element, "PAGER", tel.pager);
    InsertField(element, "MSG", tel.msg);
    InsertField(element, "CELL", tel.cell);
    InsertField(element, "VIDEO", tel.video);
    InsertField(element, "BBS", tel.bbs);
    InsertField(element, "MODEM", tel.modem);
    InsertField(element, "ISDN", tel.isdn);
    InsertField(element, "PCS", tel.pcs);
    InsertField(element, "PREF", tel.pref);
  }
  if (!m_geo.latitude.empty() && !m_geo.longitude.empty()) {
    Tag* geo = new Tag(vcard, "GEO");
    new Tag(geo, "LAT", Utf8ForXml(m_geo.latitude));
    new Tag(geo, "LON", Utf8ForXml(m_geo.longitude));
  }
  // Units are written only below a name; with an empty name there is no ORG element.
  if (!m_org.name.empty()) {
    Tag* org = new Tag(vcard, "ORG");
    new Tag(org, "ORGNAME", Utf8ForXml(m_org.name));
    for (const std::u16string& unit : m_org.units) new Tag(org, "ORGUNIT", Utf8ForXml(unit));
  }
  // A value outside the three known classes has no element to stand for it.
  const char* classification = m_class == ClassPublic         ? "PUBLIC"
                               : m_class == ClassPrivate      ? "PRIVATE"
                               : m_class == ClassConfidential ? "CONFIDENTIAL"
                                                              : nullptr;
  // The inner Tag hangs CLASS below the card and the outer one hangs the value below CLASS:
  // ClassPublic becomes a CLASS holding an empty PUBLIC, the form VCardFromTag looks for.
  if (classification) new Tag(new Tag(vcard, "CLASS"), classification);
  return vcard;
}

}  // namespace im
