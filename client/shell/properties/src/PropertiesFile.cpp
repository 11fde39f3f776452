/*
 * Gives a properties store its plain answers: bulk reads fail, and batch calls succeed without
 * doing anything. PropertiesBatch begins a batch when built and cancels it when destroyed unless
 * Commit came first. The parsers read a number from the start of a text.
 */
#include "properties/PropertiesFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace data {

int PropertiesFile::GetAllInt64(std::map<std::string, int64_t>&) { return kPropertiesFailed; }

int PropertiesFile::GetAll(std::map<std::string, std::string>&) { return kPropertiesFailed; }

int PropertiesFile::BeginBatch() { return kPropertiesOk; }

int PropertiesFile::CommitBatch() { return kPropertiesOk; }

void PropertiesFile::CancelBatch() {}

PropertiesBatch::PropertiesBatch(PropertiesFile& store)
    : m_store(store), m_begun(store.BeginBatch()), m_open(m_begun == kPropertiesOk) {}

PropertiesBatch::~PropertiesBatch() {
  if (m_open) m_store.CancelBatch();
}

int PropertiesBatch::Commit() {
  if (!m_open) return m_begun;
  // Cleared before the store is called, so the destructor does not cancel after a failed commit.
  m_open = false;
  return m_store.CommitBatch();
}

int64_t ParseLeadingInt64(const std::string& text) {
  // strtoll clamps at the limits (ERANGE) where atoll would be undefined.
  return std::strtoll(text.c_str(), nullptr, 10);
}

int32_t ParseLeadingInt32(const std::string& text) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Clamped before the cast: "3000000000" gives 2147483647 and does not wrap to a negative number.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace data
