// Searches by key value: Find, ExactFind, CompareFind and Locate, and the choice of an index for given fields.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::Find(bool /*key_provided*/, const uint8_t* /*buffer*/, int32_t /*search_field_count*/,
                         bool /*is_soft_seek*/, uint16_t /*partial_length*/, uint8_t* /*new_record_buffer*/) {
  RaiseNotBuilt("Find");
}

bool TZODAVECursor::ExactFind(const uint8_t* /*buffer*/, uint8_t* /*new_record_buffer*/) { RaiseNotBuilt("ExactFind"); }

bool TZODAVECursor::CompareFind(const uint8_t* /*buffer*/, int32_t /*search_field_count*/) { RaiseNotBuilt("CompareFind"); }

bool TZODAVECursor::Locate(uint16_t /*number_of_fields*/, const TZODAVEKeyFields& /*fields*/,
                           const uint8_t* /*record_buffer*/, bool /*is_case_insensitive*/,
                           uint16_t /*last_partial_length*/, uint8_t* /*new_record_buffer*/) {
  RaiseNotBuilt("Locate");
}

bool TZODAVECursor::IndexAvailableForFields(uint16_t /*number_of_fields*/, const TZODAVEKeyFields& /*fields*/,
                                            bool /*is_case_insensitive*/, bool /*match_descending*/,
                                            uint8_t& /*available_index_pos*/) {
  RaiseNotBuilt("IndexAvailableForFields");
}

bool TZODAVECursor::CompareIndexDefinitions(const TZODAVEIndexDefinition& /*first*/,
                                            const TZODAVEIndexDefinition& /*second*/, bool /*partial_fields_match*/,
                                            bool /*descending_fields_match*/) {
  RaiseNotBuilt("CompareIndexDefinitions");
}

bool TZODAVECursor::LocateOnIndex(uint8_t /*index_pos*/, const uint8_t* /*record_buffer*/,
                                  uint8_t* /*new_record_buffer*/, uint16_t /*partial_length*/, bool /*is_soft_seek*/,
                                  int32_t /*search_field_count*/) {
  RaiseNotBuilt("LocateOnIndex");
}

bool TZODAVECursor::LocateByScan(uint16_t /*number_of_fields*/, const TZODAVEKeyFields& /*fields*/,
                                 uint8_t* /*new_record_buffer*/, uint16_t /*last_partial_length*/,
                                 bool /*is_case_insensitive*/, const uint8_t* /*record_buffer*/) {
  RaiseNotBuilt("LocateByScan");
}

}  // namespace orvelle::db
