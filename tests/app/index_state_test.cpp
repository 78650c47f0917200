// The index dialog's decisions, without its widgets.
#include <gtest/gtest.h>

#include "app/dialogs/index_state.h"
#include "app/platform/codepage.h"

namespace zephol::apptest {
namespace {

using app::IndexDialogState;
using app::IndexField;

TEST(IndexStateTest, FieldCheckNamesTheFirstMissingField) {
  struct Case {
    const char* file;
    const char* tag;
    const char* key;
    bool clipper;
    IndexField missing;
  } cases[] = {
      {"", "", "", true, IndexField::file_name},
      {"CUST", "", "", true, IndexField::key},
      {"CUST", "", "NAME", true, IndexField::none},  // Clipper needs no tag name
      {"CUST", "", "NAME", false, IndexField::tag_name},
      {"", "NAME", "NAME", false, IndexField::file_name},
      {"CUST", "NAME", "", false, IndexField::key},
      {"CUST", "NAME", "NAME", false, IndexField::none},
  };
  for (const Case& c : cases) {
    IndexDialogState state;
    state.fields.file_name = QString::fromLatin1(c.file);
    state.fields.tag_name = QString::fromLatin1(c.tag);
    state.fields.key = QString::fromLatin1(c.key);
    state.fields.clipper = c.clipper;
    EXPECT_EQ(state.FirstMissing(), c.missing) << c.file << "/" << c.tag << "/" << c.key;
  }
  EXPECT_EQ(IndexDialogState::IncompleteMessage(true),
            QStringLiteral("Fill In Index File Name & Key Expression Then Choose 'Add Tag')"));
}

TEST(IndexStateTest, FileNamesAndDescriptions) {
  IndexDialogState state;
  state.fields = {QStringLiteral("CUSTOMERNAMES"), QStringLiteral("BYNAME"), QStringLiteral("NAME"),
                  QStringLiteral("AGE > 30"), true, true, true};
  // A long name is kept whole; Clipper leaves tag name, filter and descending
  // out (Create refuses the last two first: NtxOptionsAreRefused).
  EXPECT_EQ(state.IndexFileName(), QStringLiteral("CUSTOMERNAMES.NTX"));
  const app::TableCodepage windows;
  QString refused;
  app::TagDescription ntx = state.Describe(windows, &refused);
  EXPECT_TRUE(refused.isEmpty());
  EXPECT_EQ(ntx.name, QByteArray("CUSTOMERNAMES.NTX"));
  EXPECT_EQ(ntx.unique, 25);  // never 1
  EXPECT_EQ(ntx.descending, 0);
  EXPECT_EQ(ntx.Info().filter, nullptr);

  state.fields.clipper = false;
  EXPECT_EQ(state.IndexFileName(), QStringLiteral("CUSTOMERNAMES.CDX"));
  app::TagDescription cdx = state.Describe(windows, &refused);
  EXPECT_EQ(cdx.name, QByteArray("BYNAME"));
  EXPECT_STREQ(cdx.Info().filter, "AGE > 30");
  EXPECT_EQ(cdx.descending, 1);
  state.fields.unique = false;
  EXPECT_EQ(state.Describe(windows, &refused).unique, 0);

  state.fields.file_name = QStringLiteral("names.cdx");  // the extension is not doubled
  EXPECT_EQ(state.IndexFileName(), QStringLiteral("names.cdx"));
}

// A tag's name, key and filter go to the engine in the table's code page;
// one it cannot hold leaves the description empty and says which.
TEST(IndexStateTest, DescriptionsAreInTheTablesCodePage) {
  IndexDialogState state;
  const QString moscow = QString::fromUtf8("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");
  state.fields = {QStringLiteral("CITIES"), QString::fromUtf8("\xD0\x93\xD0\x9E\xD0\xA0"), QStringLiteral("CITY"),
                  QStringLiteral("CITY = \"") + moscow + QStringLiteral("\""), false, false, false};
  const app::TableCodepage cyrillic(1251);
  QString refused;
  const app::TagDescription tag = state.Describe(cyrillic, &refused);
  EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
  EXPECT_EQ(tag.name, QByteArray("\xC3\xCE\xD0"));
  EXPECT_EQ(tag.filter, QByteArray("CITY = \"\xCC\xEE\xF1\xEA\xE2\xE0\""));
  state.fields.filter = QString::fromUtf8("CITY = \"K\xC3\xB6ln\"");
  EXPECT_TRUE(state.Describe(cyrillic, &refused).key.isEmpty());
  EXPECT_TRUE(refused.contains(QStringLiteral("(U+00F6) cannot be stored: this table's code page is Windows-1251")))
      << refused.toStdString();
}

// An NTX made here keeps neither a FOR condition nor descending order: the
// options are refused for it, never left out; a CDX tag keeps them.
TEST(IndexStateTest, NtxOptionsAreRefused) {
  struct Case {
    bool clipper;
    const char* filter;
    bool descending;
    const char* problem;
  } cases[] = {
      {true, "", false, ""},
      {true, " ", false, ""},
      {true, "AGE > 30", false,
       "An NTX index cannot keep a Filter Expression yet: clear the Filter Expression, or choose Foxpro for a CDX "
       "tag that keeps it."},
      {true, "", true,
       "An NTX index cannot keep descending order yet: clear Descending, or choose Foxpro for a CDX tag that keeps "
       "it."},
      {true, "AGE > 30", true,
       "An NTX index cannot keep a Filter Expression or descending order yet: clear them, or choose Foxpro for a "
       "CDX tag that keeps them."},
      {false, "AGE > 30", true, ""},
  };
  for (const Case& c : cases) {
    IndexDialogState state;
    state.fields.clipper = c.clipper;
    state.fields.filter = QString::fromLatin1(c.filter);
    state.fields.descending = c.descending;
    EXPECT_EQ(state.NtxOptionProblem(), QString::fromLatin1(c.problem)) << c.clipper << c.filter << c.descending;
  }
}

TEST(IndexStateTest, TagNamesCommandsLimitAndOrder) {
  IndexDialogState state;
  state.tags = {QStringLiteral("NAME"), QStringLiteral("CITY")};
  const std::pair<const char*, const char*> names[] = {
      {" ", "Tag Name Cannot Be Empty"}, {"city", "Tag Name Already Exists"}, {"City", "Tag Name Already Exists"},
      {"DUE", ""}};
  for (const auto& [name, problem] : names) {
    state.fields.tag_name = QString::fromLatin1(name);
    EXPECT_EQ(state.TagNameProblem(), QString::fromLatin1(problem)) << name;
  }

  EXPECT_FALSE(state.EnabledCommands().done);
  EXPECT_FALSE(state.EnabledCommands().reindex);
  state.open = {{QStringLiteral("A"), false}, {QStringLiteral("B"), true}, {QStringLiteral("C"), true}};
  state.fields.clipper = false;
  EXPECT_TRUE(state.EnabledCommands().add_tag);
  state.fields.clipper = true;  // "Clipper" checked turns Add Tag off
  EXPECT_FALSE(state.EnabledCommands().add_tag);
  EXPECT_TRUE(state.EnabledCommands().close);

  EXPECT_EQ(state.OrderWithMaster(2), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(state.OrderWithMaster(0), (std::vector<int>{0, 1, 2}));

  EXPECT_TRUE(state.RoomForAnother());
  state.open.resize(14);
  EXPECT_FALSE(state.RoomForAnother());
  EXPECT_EQ(IndexDialogState::TooManyMessage(), QStringLiteral("A work area holds at most 14 indexes"));
}

}  // namespace
}  // namespace zephol::apptest
