#pragma once
// The one description of every record's fields (key, member, declaration order),
// and the encodings built over it: compact and pretty writing, reading from text
// and from a parsed value, the key index, row decoding and the debug text. A
// field's type decides how it is encoded: std::string is a text,
// std::optional<T> an optional T (absent when missing or null, always written),
// int32_t a signed 32-bit integer, bool a boolean, Timestamp a UTC timestamp,
// std::vector<R> a list and a described record a nested record.
//
// Internal to records/: the record headers declare the plain functions, whose
// bodies instantiate these templates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/category.h"
#include "records/debug_text.h"
#include "records/export_data.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/phrase.h"
#include "records/row_decode.h"
#include "records/server.h"
#include "records/sync_messages.h"
#include "records/user.h"
#include "records/value_reader.h"
#include "records/window.h"

namespace pellorin::records {

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member};
}

// RecordInfo<R>: name, the expected-kind texts of the readers' failures
// (expecting_struct_text), and the fields in declaration order.
template <class R>
struct RecordInfo;

#define PELLORIN_RECORD_TEXTS(Name, count)                                     \
  static constexpr std::string_view name = #Name;                              \
  static constexpr std::string_view kind_text = "struct " #Name;               \
  static constexpr std::string_view length_text = "struct " #Name " with " #count " elements";

template <>
struct RecordInfo<Phrase> {
  PELLORIN_RECORD_TEXTS(Phrase, 13)
  static constexpr auto fields = std::make_tuple(
      field("id", &Phrase::id), field("user_id", &Phrase::user_id), field("text", &Phrase::text),
      field("title", &Phrase::title), field("title_color", &Phrase::title_color),
      field("group_id", &Phrase::group_id), field("hotkey", &Phrase::hotkey),
      field("sort_order", &Phrase::sort_order), field("is_deleted", &Phrase::is_deleted),
      field("deleted_at", &Phrase::deleted_at), field("is_dirty", &Phrase::is_dirty),
      field("created_at", &Phrase::created_at), field("updated_at", &Phrase::updated_at));
};

template <>
struct RecordInfo<Category> {
  PELLORIN_RECORD_TEXTS(Category, 10)
  static constexpr auto fields = std::make_tuple(
      field("id", &Category::id), field("user_id", &Category::user_id), field("name", &Category::name),
      field("color", &Category::color), field("sort_order", &Category::sort_order),
      field("is_deleted", &Category::is_deleted), field("deleted_at", &Category::deleted_at),
      field("is_dirty", &Category::is_dirty), field("created_at", &Category::created_at),
      field("updated_at", &Category::updated_at));
};

template <>
struct RecordInfo<PhraseGroup> {
  PELLORIN_RECORD_TEXTS(PhraseGroup, 11)
  static constexpr auto fields = std::make_tuple(
      field("id", &PhraseGroup::id), field("user_id", &PhraseGroup::user_id),
      field("name", &PhraseGroup::name), field("color", &PhraseGroup::color),
      field("category_id", &PhraseGroup::category_id), field("sort_order", &PhraseGroup::sort_order),
      field("is_deleted", &PhraseGroup::is_deleted), field("deleted_at", &PhraseGroup::deleted_at),
      field("is_dirty", &PhraseGroup::is_dirty), field("created_at", &PhraseGroup::created_at),
      field("updated_at", &PhraseGroup::updated_at));
};

template <>
struct RecordInfo<ExportData> {
  PELLORIN_RECORD_TEXTS(ExportData, 5)
  static constexpr auto fields = std::make_tuple(
      field("phrases", &ExportData::phrases), field("groups", &ExportData::groups),
      field("categories", &ExportData::categories), field("exported_at", &ExportData::exported_at),
      field("version", &ExportData::version));
};

template <>
struct RecordInfo<User> {
  PELLORIN_RECORD_TEXTS(User, 8)
  static constexpr auto fields = std::make_tuple(
      field("id", &User::id), field("email", &User::email), field("display_name", &User::display_name),
      field("avatar_url", &User::avatar_url), field("provider", &User::provider),
      field("created_at", &User::created_at), field("updated_at", &User::updated_at),
      field("last_login_at", &User::last_login_at));
};

template <>
struct RecordInfo<RecentGif> {
  PELLORIN_RECORD_TEXTS(RecentGif, 8)
  static constexpr auto fields = std::make_tuple(
      field("id", &RecentGif::id), field("user_id", &RecentGif::user_id),
      field("gif_id", &RecentGif::gif_id), field("gif_url", &RecentGif::gif_url),
      field("gif_title", &RecentGif::gif_title), field("gif_preview_url", &RecentGif::gif_preview_url),
      field("used_at", &RecentGif::used_at), field("created_at", &RecentGif::created_at));
};

template <>
struct RecordInfo<WindowInfo> {
  PELLORIN_RECORD_TEXTS(WindowInfo, 3)
  static constexpr auto fields =
      std::make_tuple(field("title", &WindowInfo::title), field("process_name", &WindowInfo::process_name),
                      field("hwnd", &WindowInfo::hwnd));
};

template <>
struct RecordInfo<WindowRect> {
  PELLORIN_RECORD_TEXTS(WindowRect, 4)
  static constexpr auto fields =
      std::make_tuple(field("left", &WindowRect::left), field("top", &WindowRect::top),
                      field("right", &WindowRect::right), field("bottom", &WindowRect::bottom));
};

template <>
struct RecordInfo<ServerCategory> {
  PELLORIN_RECORD_TEXTS(ServerCategory, 6)
  static constexpr auto fields = std::make_tuple(
      field("id", &ServerCategory::id), field("name", &ServerCategory::name),
      field("color", &ServerCategory::color), field("sort_order", &ServerCategory::sort_order),
      field("created_at", &ServerCategory::created_at), field("updated_at", &ServerCategory::updated_at));
};

template <>
struct RecordInfo<ServerPhraseGroup> {
  PELLORIN_RECORD_TEXTS(ServerPhraseGroup, 7)
  static constexpr auto fields = std::make_tuple(
      field("id", &ServerPhraseGroup::id), field("name", &ServerPhraseGroup::name),
      field("color", &ServerPhraseGroup::color), field("category_id", &ServerPhraseGroup::category_id),
      field("sort_order", &ServerPhraseGroup::sort_order),
      field("created_at", &ServerPhraseGroup::created_at),
      field("updated_at", &ServerPhraseGroup::updated_at));
};

template <>
struct RecordInfo<ServerPhrase> {
  PELLORIN_RECORD_TEXTS(ServerPhrase, 9)
  static constexpr auto fields = std::make_tuple(
      field("id", &ServerPhrase::id), field("text", &ServerPhrase::text),
      field("title", &ServerPhrase::title), field("title_color", &ServerPhrase::title_color),
      field("group_id", &ServerPhrase::group_id), field("hotkey", &ServerPhrase::hotkey),
      field("sort_order", &ServerPhrase::sort_order), field("created_at", &ServerPhrase::created_at),
      field("updated_at", &ServerPhrase::updated_at));
};

template <class T>
struct RecordInfo<ApiResponse<T>> {
  PELLORIN_RECORD_TEXTS(ApiResponse, 4)
  static constexpr auto fields = std::make_tuple(
      field("success", &ApiResponse<T>::success), field("message", &ApiResponse<T>::message),
      field("error", &ApiResponse<T>::error), field("data", &ApiResponse<T>::data));
};

template <>
struct RecordInfo<SyncCheckData> {
  PELLORIN_RECORD_TEXTS(SyncCheckData, 3)
  static constexpr auto fields =
      std::make_tuple(field("need_sync", &SyncCheckData::need_sync), field("reason", &SyncCheckData::reason),
                      field("server_time", &SyncCheckData::server_time));
};

template <>
struct RecordInfo<SyncPullData> {
  PELLORIN_RECORD_TEXTS(SyncPullData, 4)
  static constexpr auto fields = std::make_tuple(
      field("categories", &SyncPullData::categories), field("groups", &SyncPullData::groups),
      field("phrases", &SyncPullData::phrases), field("pull_time", &SyncPullData::pull_time));
};

template <>
struct RecordInfo<SyncPushData> {
  PELLORIN_RECORD_TEXTS(SyncPushData, 2)
  static constexpr auto fields = std::make_tuple(field("results", &SyncPushData::results),
                                                 field("push_time", &SyncPushData::push_time));
};

template <>
struct RecordInfo<SyncResults> {
  PELLORIN_RECORD_TEXTS(SyncResults, 2)
  static constexpr auto fields =
      std::make_tuple(field("groups", &SyncResults::groups), field("phrases", &SyncResults::phrases));
};

template <>
struct RecordInfo<SyncResult> {
  PELLORIN_RECORD_TEXTS(SyncResult, 3)
  static constexpr auto fields =
      std::make_tuple(field("created", &SyncResult::created), field("updated", &SyncResult::updated),
                      field("deleted", &SyncResult::deleted));
};

template <>
struct RecordInfo<SyncRequest> {
  PELLORIN_RECORD_TEXTS(SyncRequest, 1)
  static constexpr auto fields = std::make_tuple(field("last_sync_at", &SyncRequest::last_sync_at));
};

template <class E>
struct RecordInfo<SyncChange<E>> {
  PELLORIN_RECORD_TEXTS(SyncChange, 3)
  static constexpr auto fields =
      std::make_tuple(field("action", &SyncChange<E>::action), field("id", &SyncChange<E>::id),
                      field("data", &SyncChange<E>::data));
};

template <>
struct RecordInfo<SyncChanges> {
  PELLORIN_RECORD_TEXTS(SyncChanges, 3)
  static constexpr auto fields =
      std::make_tuple(field("categories", &SyncChanges::categories), field("groups", &SyncChanges::groups),
                      field("phrases", &SyncChanges::phrases));
};

template <>
struct RecordInfo<DeviceInfo> {
  PELLORIN_RECORD_TEXTS(DeviceInfo, 3)
  static constexpr auto fields =
      std::make_tuple(field("platform", &DeviceInfo::platform), field("version", &DeviceInfo::version),
                      field("device_id", &DeviceInfo::device_id));
};

template <>
struct RecordInfo<SyncPushRequest> {
  PELLORIN_RECORD_TEXTS(SyncPushRequest, 2)
  static constexpr auto fields = std::make_tuple(field("changes", &SyncPushRequest::changes),
                                                 field("device_info", &SyncPushRequest::device_info));
};

#undef PELLORIN_RECORD_TEXTS

// ---- traits ----------------------------------------------------------------

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordInfo<T>::fields)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class R>
constexpr size_t field_count = std::tuple_size_v<std::decay_t<decltype(RecordInfo<R>::fields)>>;

// The expected-kind texts of a record: "struct <Name>" and
// "struct <Name> with <N> elements".
template <class R>
constexpr std::string_view expecting_struct_text() {
  return RecordInfo<R>::kind_text;
}
template <class R>
constexpr std::string_view expecting_struct_length_text() {
  return RecordInfo<R>::length_text;
}

// Calls fn(field) for the field numbered `index`.
template <class R, class Fn>
void with_field(size_t index, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (fn(std::get<I>(RecordInfo<R>::fields)), 0) : 0), ...);
  }(std::make_index_sequence<field_count<R>>{});
}

template <class R, class Fn>
void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, RecordInfo<R>::fields);
}

// The key index: the field's number, or field_count<R> for any other key.
template <class R>
size_t field_index_of(std::string_view key) {
  size_t found = field_count<R>;
  size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (found == field_count<R> && f.key == key) found = i;
    ++i;
  });
  return found;
}

// ---- writing ---------------------------------------------------------------

template <class R>
void write_record(JsonWriter& w, const R& r);

inline void write_json_value(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_json_value(JsonWriter& w, int32_t v) { w.integer(v); }
inline void write_json_value(JsonWriter& w, uint64_t v) { w.unsigned_integer(v); }
inline void write_json_value(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_json_value(JsonWriter& w, Timestamp v) { w.timestamp(v); }

template <class T>
void write_json_value(JsonWriter& w, const T& v) {
  if constexpr (is_optional<T>::value) {
    if (v) write_json_value(w, *v);
    else w.null();
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    for (const auto& item : v) write_json_value(w, item);
    w.end_array();
  } else {
    static_assert(is_record<T>::value);
    write_record(w, v);
  }
}

template <class R>
void write_record(JsonWriter& w, const R& r) {
  w.begin_object();
  for_each_field<R>([&](const auto& f) {
    w.key(f.key);
    write_json_value(w, r.*(f.member));
  });
  w.end_object();
}

template <class T>
void write_compact(const T& v, std::string& out) {
  JsonWriter w(out);
  write_json_value(w, v);
}

template <class T>
void write_pretty(const T& v, std::string& out, int depth) {
  JsonWriter w(out, JsonWriter::Layout::Pretty, depth);
  write_json_value(w, v);
}

// ---- reading from text -----------------------------------------------------

template <class R>
Result<R> read_record_text(JsonReader& r);
template <class T>
Result<std::vector<T>> read_list_text(JsonReader& r);

template <class T>
Result<void> read_text_value(JsonReader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    PELLORIN_TRY(out, read_json_text(r));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    PELLORIN_TRY(out, read_json_i32(r));
  } else if constexpr (std::is_same_v<T, bool>) {
    PELLORIN_TRY(out, read_json_bool(r));
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    PELLORIN_TRY(out, read_json_timestamp(r));
  } else if constexpr (is_optional<T>::value) {
    if (r.peek() == 'n') {
      PELLORIN_TRY_VOID(r.read_null());
      out.reset();
    } else {
      typename T::value_type v{};
      PELLORIN_TRY_VOID(read_text_value(r, v));
      out = std::move(v);
    }
  } else if constexpr (is_vector<T>::value) {
    PELLORIN_TRY(out, read_list_text<typename T::value_type>(r));
  } else {
    static_assert(is_record<T>::value);
    PELLORIN_TRY(out, read_record_text<T>(r));
  }
  return ok();
}

template <class R>
Result<void> read_field_text(JsonReader& r, R& out, size_t index) {
  Result<void> result = ok();
  with_field<R>(index, [&](const auto& f) { result = read_text_value(r, out.*(f.member)); });
  return result;
}

// At "}": the first required field that did not come, in declaration order.
template <class R, class Fail>
std::optional<Failure> first_missing(uint32_t seen, Fail&& make) {
  std::optional<Failure> missing;
  size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    using T = std::decay_t<decltype(std::declval<R>().*(f.member))>;
    if (!missing && !is_optional<T>::value && !(seen & (1u << i))) missing = make(f.key);
    ++i;
  });
  return missing;
}

template <class R>
Result<R> read_record_text(JsonReader& r) {
  constexpr size_t N = field_count<R>;
  const int c = r.peek();
  R out{};
  if (c == '{') {
    PELLORIN_TRY_VOID(r.enter_container());
    uint32_t seen = 0;
    bool first = true;
    std::string scratch;
    while (true) {
      PELLORIN_TRY(auto key, r.next_key(first, scratch));
      if (!key) break;
      const size_t index = field_index_of<R>(*key);
      if (index == N) {
        PELLORIN_TRY_VOID(r.skip_value());
        continue;
      }
      if (seen & (1u << index)) return r.fail(duplicate_field_failure(*key).text);
      seen |= 1u << index;
      PELLORIN_TRY_VOID(read_field_text(r, out, index));
    }
    if (auto missing = first_missing<R>(seen, [&](std::string_view k) {
          return r.fail(missing_field_failure(k).text);
        }))
      return std::move(*missing);
    return out;
  }
  if (c == '[') {
    PELLORIN_TRY_VOID(r.enter_container());
    bool first = true;
    for (size_t i = 0; i < N; ++i) {
      PELLORIN_TRY(bool more, r.next_element(first));
      if (!more) return r.fail(invalid_length_failure(i, RecordInfo<R>::length_text).text);
      PELLORIN_TRY_VOID(read_field_text(r, out, i));
    }
    PELLORIN_TRY_VOID(r.end_full_array());
    return out;
  }
  return r.invalid_type(RecordInfo<R>::kind_text);
}

// The next element of the array the reader is inside, or nothing at its "]".
template <class T>
Result<std::optional<T>> read_element_text(JsonReader& r, bool& first) {
  PELLORIN_TRY(bool more, r.next_element(first));
  if (!more) return std::optional<T>{};
  PELLORIN_TRY(T item, read_record_text<T>(r));
  return std::optional<T>{std::move(item)};
}

template <class T>
Result<std::vector<T>> read_list_text(JsonReader& r) {
  if (r.peek() != '[') return r.invalid_type(kExpectSequence);
  PELLORIN_TRY_VOID(r.enter_container());
  std::vector<T> list;
  bool first = true;
  while (true) {
    PELLORIN_TRY(auto item, read_element_text<T>(r, first));
    if (!item) return list;
    list.push_back(std::move(*item));
  }
}

// A whole text holding one value of T.
template <class T>
Result<T> read_whole_text(std::string_view text) {
  JsonReader r(text);
  T out{};
  PELLORIN_TRY_VOID(read_text_value(r, out));
  PELLORIN_TRY_VOID(r.finish());
  return out;
}

// ---- reading from a parsed value -------------------------------------------

template <class R>
Result<R> read_record_value(const json::Value& v);

template <class T>
Result<void> read_value_field(const json::Value& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    PELLORIN_TRY(out, text_from_value(v));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    PELLORIN_TRY(out, i32_from_value(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    PELLORIN_TRY(out, bool_from_value(v));
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    PELLORIN_TRY(out, timestamp_from_value(v));
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
    } else {
      typename T::value_type item{};
      PELLORIN_TRY_VOID(read_value_field(v, item));
      out = std::move(item);
    }
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return invalid_type_failure(v, kExpectSequence);
    out.clear();
    out.reserve(v.as_array().size());
    for (const json::Value& item : v.as_array()) {
      PELLORIN_TRY(auto element, read_record_value<typename T::value_type>(item));
      out.push_back(std::move(element));
    }
  } else {
    static_assert(is_record<T>::value);
    PELLORIN_TRY(out, read_record_value<T>(v));
  }
  return ok();
}

template <class R>
Result<R> read_record_value(const json::Value& v) {
  constexpr size_t N = field_count<R>;
  R out{};
  auto read_field = [&](size_t index, const json::Value& item) {
    Result<void> result = ok();
    with_field<R>(index, [&](const auto& f) { result = read_value_field(item, out.*(f.member)); });
    return result;
  };
  if (v.is_object()) {
    // The members come in the byte order of their keys.
    uint32_t seen = 0;
    for (const auto& [key, item] : v.as_object()) {
      const size_t index = field_index_of<R>(key);
      if (index == N) continue;
      PELLORIN_TRY_VOID(read_field(index, item));
      seen |= 1u << index;
    }
    if (auto missing = first_missing<R>(seen, [](std::string_view k) { return missing_field_failure(k); }))
      return std::move(*missing);
    return out;
  }
  if (v.is_array()) {
    const json::Array& a = v.as_array();
    for (size_t i = 0; i < N && i < a.size(); ++i) PELLORIN_TRY_VOID(read_field(i, a[i]));
    if (a.size() < N) return invalid_length_failure(a.size(), RecordInfo<R>::length_text);
    if (a.size() > N) return too_many_elements_failure(a.size());
    return out;
  }
  return invalid_type_failure(v, RecordInfo<R>::kind_text);
}

// ---- rows ------------------------------------------------------------------

template <class T>
Result<void> read_column(const RowView& row, std::string_view name, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    PELLORIN_TRY(out, text_column(row, name));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    PELLORIN_TRY(out, optional_text_column(row, name));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    PELLORIN_TRY(out, i32_column(row, name));
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    PELLORIN_TRY(out, timestamp_column(row, name));
  } else {
    static_assert(std::is_same_v<T, std::optional<Timestamp>>);
    PELLORIN_TRY(out, optional_timestamp_column(row, name));
  }
  return ok();
}

// Every column by the name of its field, in declaration order; the first that
// fails decides.
template <class R>
Result<R> read_row(const RowView& row) {
  R out{};
  Result<void> result = ok();
  for_each_field<R>([&](const auto& f) {
    if (result.ok()) result = read_column(row, f.key, out.*(f.member));
  });
  if (!result.ok()) return result.failure();
  return out;
}

// ---- debug text ------------------------------------------------------------

template <class R>
void debug_record(std::string& out, const R& r);

template <class T>
void debug_any(std::string& out, const T& v) {
  if constexpr (is_record<T>::value) {
    debug_record(out, v);
  } else if constexpr (is_vector<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      debug_any(out, item);
    }
    out += ']';
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      debug_any(out, *v);
      out += ')';
    }
  } else {
    debug_value(out, v);
  }
}

template <class R>
void debug_record(std::string& out, const R& r) {
  DebugText d(out, RecordInfo<R>::name);
  for_each_field<R>([&](const auto& f) { debug_any(d.field(f.key), r.*(f.member)); });
  d.finish();
}

}  // namespace pellorin::records
