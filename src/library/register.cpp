#include "library/register.h"

#include "library/commands.h"

namespace pellorin::library {

void register_library_commands(dispatch::CommandTable& table) {
  register_phrase_commands(table);
  register_group_commands(table);
  register_ordering_commands(table);
  register_user_commands(table);
  register_recent_gif_commands(table);
  register_library_file_commands(table);
}

}  // namespace pellorin::library
