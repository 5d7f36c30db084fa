/*
 * Checks the wording that goes with numeric error codes: codes 0 to 37 index a table of fixed
 * texts, and a larger code gets a message that names the number.
 */
#include "presenter/error_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sonavire {
namespace {

struct CodeText {
  uint32_t code;
  const char* text;
};

TEST(ErrorText, TableEntriesByCode) {
  const CodeText cases[] = {
      {0, "all is OK"},
      {1, "memory error"},
      {8, "BASS_Init has not been successfully called"},
      {20, "an illegal parameter was specified"},
      {27, "the stream is not a file stream (WAV/MP3/MP2/MP1/OGG)"},
      {31, "no internet connection could be opened"},
      {36, "the channel is a \"decoding channel\""},
      {37, "some other mystery error"},
  };
  for (const CodeText& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << "code " << c.code;
}

TEST(ErrorText, TableHoldsThirtyEightNonEmptyTexts) {
  ASSERT_EQ(kErrorTexts.size(), 38u);
  for (size_t i = 0; i < kErrorTexts.size(); ++i) {
    EXPECT_FALSE(kErrorTexts[i].empty()) << "position " << i;
    EXPECT_EQ(ErrorText(static_cast<uint32_t>(i)), kErrorTexts[i]);
  }
}

// 38 is the first code past the table, and 0xFFFFFFFF must appear as 4294967295, so a signed
// conversion that printed -1 would fail. Only fragments are searched for, which leaves the rest of
// the wording free.
TEST(ErrorText, CodesPastTheTableNameTheCodeAsUnknown) {
  for (uint32_t code : {38u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const std::string text = ErrorText(code);
    EXPECT_NE(text.find("unknown"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(code)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace sonavire
