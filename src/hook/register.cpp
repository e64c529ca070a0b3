#include "hook/register.h"

namespace pellorin::hook {

void register_selection_commands(dispatch::CommandTable& table, std::shared_ptr<SelectionCapture> capture) {
  table.add("selection_start", dispatch::sync_body([capture](dispatch::CallContext& ctx) -> dispatch::Answer {
              PELLORIN_TRY(bool answer, capture->start(ctx.app));
              return std::string(answer ? "true" : "false");
            }));
  table.add("selection_stop", dispatch::sync_body([capture](dispatch::CallContext&) -> dispatch::Answer {
              capture->stop();
              return std::string("null");
            }));
}

}  // namespace pellorin::hook
