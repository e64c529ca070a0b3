#include "records/window.h"

#include "records/record_fields.h"

namespace pellorin::records {

void window_info_to_json(const WindowInfo& w, std::string& out) { write_compact(w, out); }
void window_infos_to_json(const std::vector<WindowInfo>& list, std::string& out) { write_compact(list, out); }
void window_rect_to_json(const WindowRect& r, std::string& out) { write_compact(r, out); }

}  // namespace pellorin::records
