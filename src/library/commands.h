#pragma once
// The library commands by what they act on; register.cpp adds them all.

#include "dispatch/command_table.h"

namespace pellorin::library {

// create_phrase, create_phrases, move_phrase_to_group, get_all_phrases, get_phrases_by_group,
// search_phrases, update_phrase, delete_phrase, delete_phrases_by_group,
// copy_phrase_to_group.
void register_phrase_commands(dispatch::CommandTable& table);
// create_group, create_groups, get_all_groups, update_group, delete_group,
// create_category, create_categories, get_all_categories, update_category,
// delete_category.
void register_group_commands(dispatch::CommandTable& table);
// reorder_phrases, pin_phrase_to_top, reorder_groups.
void register_ordering_commands(dispatch::CommandTable& table);
// get_user_by_email, update_user_last_login, create_or_update_user.
void register_user_commands(dispatch::CommandTable& table);
// add_recent_gif, get_recent_gifs, clear_recent_gifs.
void register_recent_gif_commands(dispatch::CommandTable& table);
// export_data, import_data, export_to_file, import_from_file, clear_user_data.
void register_library_file_commands(dispatch::CommandTable& table);

}  // namespace pellorin::library
