// The platform layer under the loader: UTF-8 clean-up, full paths, folder search, pinning.
#include <algorithm>

#include "platform/dynamic_library.h"
#include "platform/folder_search.h"
#include "platform/full_path.h"
#include "platform/utf8_text.h"
#include "plugin_fixture.h"

namespace plugin_test {
namespace {

struct Utf8Case {
  const char* what;
  std::string input;
  std::string expected;
};

TEST(CleanUtf8, KeepsValidTextAndDropsInvalidSequences) {
  const Utf8Case cases[] = {
      {"ascii", "/opt/plugins", "/opt/plugins"},
      {"two, three and four bytes", "\xC3\xBC\xE6\x97\xA5\xF0\x9F\x93\xB7", "\xC3\xBC\xE6\x97\xA5\xF0\x9F\x93\xB7"},
      {"lone continuation byte", "a\x80" "b", "ab"},
      {"invalid lead byte", "a\xFF" "b", "ab"},
      {"overlong slash", "a\xC0\xAF" "b", "ab"},
      {"overlong three bytes", "a\xE0\x80\xAF" "b", "ab"},
      {"surrogate code point", "a\xED\xA0\x80" "b", "ab"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80" "b", "ab"},
      {"truncated before ascii", "a\xE6\x97" "b", "ab"},
      {"truncated before a valid sequence", "a\xE6\x97\xC3\xBC", "a\xC3\xBC"},
      {"truncated at end", "ab\xF0\x9F\x93", "ab"},
      {"empty", "", ""},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(platform::cleanUtf8(c.input), c.expected) << c.what;
}

struct FullPathCase {
  std::string input;
  std::string expected;  // relative to the current folder when not absolute
};

// Folders that do not exist: everything folds by text.
TEST(ResolveFullPath, FoldsDotsAndSeparators) {
  const std::string cwd = fs::current_path().string();
  const FullPathCase cases[] = {
      {"/opt/plugins", "/opt/plugins"},
      {"/opt/plugins/", "/opt/plugins"},
      {"/opt//x/../plugins/.", "/opt/plugins"},
      {"/", "/"},
      {"/..", "/"},
      {"plugins", cwd + "/plugins"},
      {".", cwd},
      {"/opt/\xFFplugins", "/opt/plugins"},
  };
  for (const FullPathCase& c : cases) {
    std::string out;
    EXPECT_TRUE(platform::resolveFullPath(c.input, out)) << c.input;
    EXPECT_EQ(out, c.expected) << c.input;
  }
  std::string untouched = "kept";
  EXPECT_FALSE(platform::resolveFullPath("", untouched));
  EXPECT_EQ(untouched, "kept");

  // No length limit of its own.
  std::string longPath;
  while (longPath.size() < 5000) longPath += "/segment";
  std::string out;
  ASSERT_TRUE(platform::resolveFullPath(longPath + "/", out));
  EXPECT_EQ(out, longPath);
}

// ".." goes up from where the folder before it really lies; other links stay as written.
TEST_F(PluginTest, ResolveFullPathTakesDotDotAsTheSystemDoes) {
  fs::create_directories(scratch_ + "/real/sub");
  fs::create_directory_symlink(scratch_ + "/real/sub", scratch_ + "/link");
  const std::string real = fs::canonical(scratch_ + "/real").string();
  struct Case {
    std::string input;
    std::string expected;
  };
  for (const Case& c : {Case{scratch_ + "/link/../plugs", real + "/plugs"}, Case{scratch_ + "/link/..", real},
                        Case{scratch_ + "/link/", scratch_ + "/link"},
                        Case{scratch_ + "/link/missing/..", scratch_ + "/link"}}) {
    std::string out;
    EXPECT_TRUE(platform::resolveFullPath(c.input, out)) << c.input;
    EXPECT_EQ(out, c.expected) << c.input;
  }
}

TEST_F(PluginTest, FolderSearchListsMatchingEntriesIncludingFolders) {
  fs::create_directories(scratch_ + "/dir.so");
  for (const char* name : {"a.so", ".so", "b.so.1", "c.SO", "d.txt"}) std::ofstream(scratch_ + "/" + name) << "x";
  std::vector<std::string> names = platform::findFolderEntries(scratch_, "*.so");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".so", "a.so", "dir.so"}));
  EXPECT_THAT(platform::findFolderEntries(scratch_ + "/missing", "*.so"), ::testing::IsEmpty());
}

TEST_F(PluginTest, PinnedLibraryOutlivesItsLastReference) {
  const std::string path = addPlugin(scratch_, "camera");
  platform::ModuleHandle module = platform::loadLibrary(path);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(platform::findSymbol(module, "GetXmlDesc_1"), nullptr);
  EXPECT_EQ(platform::findSymbol(module, "GetXmlDesc_2"), nullptr);
  platform::pinLibrary(module);
  platform::freeLibrary(module);
  EXPECT_TRUE(isLoaded(path));
}

}  // namespace
}  // namespace plugin_test
