// The frame's texts for arguments that cannot be read: the first argument that
// fails decides the text, and nothing is read or written.

#include "library_fixture.h"

namespace pellorin::library::testing {
namespace {

using ArgumentTexts = LibraryTest;

TEST_F(ArgumentTexts, AllThirtyFourCommandsAreRegistered) { EXPECT_EQ(table_.size(), 34u); }

TEST_F(ArgumentTexts, AnUnreadableArgumentEndsTheCallBeforeTheBody) {
  add_group("g1");
  add_phrase("p", "g1");
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  const Case cases[] = {
      {"create_phrase", R"({"group_id":"g1"})",
       "invalid args `text` for command `create_phrase`: command create_phrase missing required key text"},
      {"create_phrase", R"({"text":null,"group_id":"g1"})",
       "invalid args `text` for command `create_phrase`: invalid type: null, expected a string"},
      {"create_phrase", R"({"user_id":7,"text":5})",
       "invalid args `user_id` for command `create_phrase`: invalid type: integer `7`, expected a string"},
      {"create_phrase", R"({"text":"x","title":5,"group_id":"g1"})",
       "invalid args `title` for command `create_phrase`: invalid type: integer `5`, expected a string"},
      {"get_all_phrases", R"({"user_id":true})",
       "invalid args `user_id` for command `get_all_phrases`: invalid type: boolean `true`, expected a string"},
      {"search_phrases", R"({"query":["a"]})",
       "invalid args `query` for command `search_phrases`: invalid type: sequence, expected a string"},
      {"move_phrase_to_group", R"({"phrase_id":"p"})",
       "invalid args `new_group_id` for command `move_phrase_to_group`: command move_phrase_to_group missing "
       "required key new_group_id"},
      {"delete_group", R"({"group_id":null})",
       "invalid args `group_id` for command `delete_group`: invalid type: null, expected a string"},
      {"update_group", R"({"group":"x"})",
       "invalid args `group` for command `update_group`: invalid type: string \"x\", expected struct PhraseGroup"},
      {"update_category", R"({"category":{}})",
       "invalid args `category` for command `update_category`: missing field `id`"},
      {"update_phrase", R"({"phrase":[]})",
       "invalid args `phrase` for command `update_phrase`: invalid length 0, expected struct Phrase with 13 elements"},
      {"pin_phrase_to_top", R"({})",
       "invalid args `phrase_id` for command `pin_phrase_to_top`: command pin_phrase_to_top missing required key "
       "phrase_id"},
      {"add_recent_gif", R"({"gif_id":"g","gif_url":"u","gif_preview_url":"p"})",
       "invalid args `gif_title` for command `add_recent_gif`: command add_recent_gif missing required key "
       "gif_title"},
      {"get_recent_gifs", R"({"limit":2147483648})",
       "invalid args `limit` for command `get_recent_gifs`: invalid value: integer `2147483648`, expected i32"},
      {"export_to_file", R"({"file_path":1})",
       "invalid args `file_path` for command `export_to_file`: invalid type: integer `1`, expected a string"},
      {"import_data", R"({"data":{"phrases":[],"groups":null}})",
       "invalid args `data` for command `import_data`: invalid type: null, expected a sequence"},
  };
  const auto before = dump_library() + dump("SELECT * FROM recent_gifs");
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.text) << c.command << " " << c.args;
  EXPECT_EQ(dump_library() + dump("SELECT * FROM recent_gifs"), before);
}

}  // namespace
}  // namespace pellorin::library::testing
