/*
 * Checks the in-memory list TPresets and the text helpers of TRadioPreset, without touching files.
 * The list keeps presets in order and finds them by URL, ignoring ASCII case, by id, or by
 * position. The tests add, remove, clear and restore presets and then ask through several of these
 * routes, because a change that updates one and not another would leave them disagreeing. Refusals
 * come in two forms: Add and Restore return null, while a bad position or a preset from elsewhere
 * throws ListIndexError.
 */
#include "presets/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire {
namespace {

// Gives the URLs in list order, so one comparison checks both content and order.
std::vector<std::string> Urls(const TPresets& presets) {
  std::vector<std::string> urls;
  for (int i = 0; i < presets.Count(); ++i) urls.push_back(presets.Items(i).URL);
  return urls;
}

TEST(TPresets, AddRefusesOnlyUrlsEqualIgnoringAsciiCase) {
  struct Case {
    std::string present;
    std::string added;
    bool accepted;
  };
  // The last two rows hold pairs that differ only in bit 0x20, just as upper and lower case ASCII
  // letters do: 0xE9 with 0xC9, and 0x5B with 0x7B. A comparison that simply ignored that bit
  // would refuse them wrongly.
  const Case cases[] = {
      {"stream:8000", "STREAM:8000", false},
      {"http://Radio.example/Live", "HTTP://RADIO.EXAMPLE/live", false},
      {"", "", false},
      {"http://a/", "http://a", true},           // no normalisation
      {"http://a", " http://a", true},           // no trimming
      {"http://x/\xE9", "http://x/\xC9", true},  // non-ASCII letters keep their case
      {"http://x/[", "http://x/{", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("present \"" + c.present + "\", added \"" + c.added + "\"");
    TPresets presets;
    ASSERT_NE(presets.Add(c.present), nullptr);
    TRadioPreset* added = presets.Add(c.added);
    if (c.accepted) {
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(presets.Count(), 2);
      // Add must return the address of the preset held in the list, not of a copy, since callers
      // set the other fields through it.
      EXPECT_EQ(&presets.Items(1), added);
      EXPECT_EQ(added->URL, c.added);
    } else {
      EXPECT_EQ(added, nullptr);
      // A refused Add leaves the list as it was, with the spelling that came first.
      EXPECT_EQ(Urls(presets), std::vector<std::string>{c.present});
    }
  }
}

TEST(TPresets, NewPresetHasOnlyItsUrl) {
  TPresets presets;
  const TRadioPreset* preset = presets.Add("http://a");
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->URL, "http://a");
  EXPECT_EQ(preset->Name, "");
  EXPECT_EQ(preset->Genre, "");
  EXPECT_EQ(preset->BitRate, 0);
  EXPECT_EQ(preset->Metaint, 0);
}

TEST(TPresets, RemovedOrClearedUrlCanBeAddedAgain) {
  TPresets presets;
  EXPECT_EQ(presets.FindByUrl("http://a"), nullptr);  // nothing indexed yet
  presets.Add("http://a");
  TRadioPreset* b = presets.Add("http://b");
  presets.Add("http://c");
  // The pointer b must not be used after this; later checks go by URL or position.
  presets.Remove(b);
  EXPECT_EQ(Urls(presets), (std::vector<std::string>{"http://a", "http://c"}));
  EXPECT_NE(presets.Add("HTTP://B"), nullptr);
  EXPECT_EQ(presets.Add("http://A"), nullptr);
  EXPECT_EQ(Urls(presets), (std::vector<std::string>{"http://a", "http://c", "HTTP://B"}));
  // Found by the same comparison; a removed URL is gone from the index.
  EXPECT_EQ(presets.FindByUrl("http://C"), &presets.Items(1));
  EXPECT_EQ(presets.FindByUrl("http://b"), &presets.Items(2));
  EXPECT_EQ(presets.FindByUrl("http://d"), nullptr);

  presets.Clear();
  EXPECT_EQ(presets.FindByUrl("http://a"), nullptr);
  EXPECT_EQ(presets.Count(), 0);
  EXPECT_NE(presets.Add("http://a"), nullptr);
  presets.Clear();
  presets.Clear();  // nothing to clear
  EXPECT_EQ(presets.Count(), 0);
}

TEST(TPresets, PositionsOutsideTheListRaiseTheListError) {
  TPresets presets;
  presets.Add("http://a");
  presets.Add("http://b");
  struct Case {
    int index;
    std::string message;
  };
  // Position 2 equals the count and is the first one past the end. The message carries the
  // requested number unchanged, down to the lowest 32-bit value.
  const Case cases[] = {{-1, "List index out of bounds (-1)"},
                        {2, "List index out of bounds (2)"},
                        {INT32_MIN, "List index out of bounds (-2147483648)"}};
  for (const Case& c : cases) {
    try {
      presets.Items(c.index);
      ADD_FAILURE() << "no error for " << c.index;
    } catch (const ListIndexError& error) {
      EXPECT_STREQ(error.what(), c.message.c_str());
    }
  }
  EXPECT_EQ(presets.Items(1).URL, "http://b");
}

TEST(TPresets, RemovingAPresetFromElsewhereRaisesTheListError) {
  TPresets presets;
  presets.Add("http://a");
  TPresets others;
  // It has the same URL as the preset in the other list, so a removal that searched by URL would
  // delete the wrong object. Remove has to go by the object's identity.
  const TRadioPreset* stranger = others.Add("http://a");
  // The cast gives both elements one type, without which the compiler could not deduce the type of
  // the braced list.
  for (const TRadioPreset* preset : {stranger, static_cast<const TRadioPreset*>(nullptr)}) {
    try {
      presets.Remove(preset);
      ADD_FAILURE() << "no error";
    } catch (const ListIndexError& error) {
      // The -1 is what IndexOf gives for a preset that is not in the list.
      EXPECT_STREQ(error.what(), "List index out of bounds (-1)");
    }
  }
  EXPECT_EQ(presets.Count(), 1);
  EXPECT_EQ(presets.Add("http://A"), nullptr);  // the failed removal changed nothing
}

TEST(TPresets, IdsTellRemovedPresetsApart) {
  TPresets presets;
  TRadioPreset* a = presets.Add("http://a");
  TRadioPreset* b = presets.Add("http://b");
  // The ids are copied out now because a itself may not be read once it is removed.
  const uint64_t a_id = a->Id();
  const uint64_t b_id = b->Id();
  EXPECT_NE(a_id, b_id);
  EXPECT_EQ(presets.FindById(b_id), b);
  EXPECT_EQ(presets.IndexOf(b), 1);

  presets.Remove(a);
  EXPECT_EQ(presets.FindById(a_id), nullptr);
  EXPECT_EQ(presets.IndexOf(b), 0);
  const TRadioPreset* again = presets.Add("http://a");
  // The same URL gets a new id, so an id kept from before the removal can never lead to the later
  // preset.
  EXPECT_NE(again->Id(), a_id);
  EXPECT_EQ(presets.FindById(a_id), nullptr);
  EXPECT_EQ(presets.IndexOf(nullptr), -1);
}

// A deleted preset put back: its values and id, at its old place among those there now;
// refused while its URL or id is there.
TEST(TPresets, RestoreBringsARemovedPresetBackWhereItWas) {
  TPresets presets;
  presets.Add("http://a");
  TRadioPreset* b = presets.Add("http://b");
  presets.Add("http://c");
  b->Name = "Bee";
  b->Genre = "Jazz";
  b->BitRate = 96;
  b->Metaint = 16000;
  b->DirectoryUuid = "u-1";
  b->NameOrigin = PresetNameOrigin::Listener;
  // The copy has to be made before Remove and carries the id along with the fields; Restore needs
  // that id to find the old place.
  const TRadioPreset copy = *b;
  presets.Remove(b);
  presets.Add("http://d");  // added meanwhile, at the end

  EXPECT_EQ(presets.Restore(presets.Items(0)), nullptr);  // there already
  TRadioPreset* back = presets.Restore(copy);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(presets.Restore(copy), nullptr);
  EXPECT_EQ(presets.IndexOf(back), 1);
  EXPECT_EQ(back->Id(), copy.Id());
  EXPECT_EQ(presets.FindById(copy.Id()), back);
  EXPECT_EQ(presets.FindByUrl("HTTP://B"), back);
  EXPECT_EQ(back->Name, "Bee");
  EXPECT_EQ(back->Genre, "Jazz");
  EXPECT_EQ(back->BitRate, 96);
  EXPECT_EQ(back->Metaint, 16000);
  EXPECT_EQ(back->DirectoryUuid, "u-1");
  EXPECT_EQ(back->NameOrigin, PresetNameOrigin::Listener);
  std::vector<std::string> order;
  for (int i = 0; i < presets.Count(); ++i) {
    order.push_back(presets.Items(i).URL);
    EXPECT_EQ(presets.FindById(presets.Items(i).Id()), &presets.Items(i));  // ids still ascend
  }
  EXPECT_EQ(order, (std::vector<std::string>{"http://a", "http://b", "http://c", "http://d"}));
  EXPECT_EQ(presets.Add("http://b"), nullptr);

  // Another preset with the URL came meanwhile: nothing is put back.
  const TRadioPreset c_copy = presets.Items(2);
  presets.Remove(&presets.Items(2));
  // Differs from the removed URL only in case, which is enough to block the restore. The list then
  // holds a, b, d and this one, hence the count of 4 below.
  presets.Add("http://C");
  EXPECT_EQ(presets.Restore(c_copy), nullptr);
  EXPECT_EQ(presets.Count(), 4);
}

TEST(TRadioPreset, DisplayNameIsTheNameUnlessItIsBlank) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // A name is blank when it is empty or holds only spaces and control characters, and \x01 counts
  // as one of those. A name with any other character is shown exactly as stored, outer spaces
  // included.
  const Case cases[] = {
      {"", "http://a"},           {"   ", "http://a"},
      {"\t\r\n\x01", "http://a"}, {" Rock ", " Rock "},  // shown untrimmed
      {"Jazz", "Jazz"},           {"\xA0", "\xA0"},      // a no-break space is a character
  };
  for (const Case& c : cases) {
    TRadioPreset preset("http://a");
    preset.Name = c.name;
    EXPECT_EQ(preset.DisplayName(), c.shown) << "name \"" << c.name << "\"";
  }
}

TEST(TRadioPreset, BitRateTextBothWays) {
  TRadioPreset preset("http://a");
  EXPECT_EQ(preset.BitRateText(), "0 kbps");
  struct Case {
    std::string text;
    int32_t bit_rate;
    std::string shown;
  };
  // The whole text has to be a number: "128k" gives 0, not 128. Hexadecimal is accepted, so "0x80"
  // gives 128, and negative values pass through without being limited.
  const Case cases[] = {
      {"128", 128, "128 kbps"}, {"0x80", 128, "128 kbps"}, {"-5", -5, "-5 kbps"},
      {"128k", 0, "0 kbps"},    {"", 0, "0 kbps"},
  };
  for (const Case& c : cases) {
    preset.BitRate = 999;  // a failed parse must not keep the old value
    preset.SetBitRateText(c.text);
    EXPECT_EQ(preset.BitRate, c.bit_rate) << "text \"" << c.text << "\"";
    EXPECT_EQ(preset.BitRateText(), c.shown);
  }
}

}  // namespace
}  // namespace sonavire
