#include "database/schema.h"

namespace pellorin::database {
namespace {

constexpr std::string_view kStatements[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT UNIQUE,
    display_name TEXT NOT NULL,
    avatar_url TEXT,
    provider TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    last_login_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS categories (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    name TEXT NOT NULL,
    color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT,
    is_dirty INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS phrase_groups (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    name TEXT NOT NULL,
    color TEXT,
    category_id TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT,
    is_dirty INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE,
    FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE SET NULL
))",
    R"(CREATE TABLE IF NOT EXISTS phrases (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    text TEXT NOT NULL,
    title TEXT,
    title_color TEXT,
    group_id TEXT NOT NULL,
    hotkey TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT,
    is_dirty INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE,
    FOREIGN KEY (group_id) REFERENCES phrase_groups (id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS sync_status (
    user_id TEXT PRIMARY KEY,
    last_sync_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS recent_gifs (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    gif_id TEXT NOT NULL,
    gif_url TEXT NOT NULL,
    gif_title TEXT NOT NULL,
    gif_preview_url TEXT NOT NULL,
    used_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE,
    UNIQUE(user_id, gif_id)
))",
    "CREATE INDEX IF NOT EXISTS idx_users_email ON users(email)",
    "CREATE INDEX IF NOT EXISTS idx_users_provider ON users(provider)",
    "CREATE INDEX IF NOT EXISTS idx_categories_user_id ON categories(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_categories_sort_order ON categories(user_id, sort_order)",
    "CREATE INDEX IF NOT EXISTS idx_categories_dirty ON categories(user_id, is_dirty)",
    "CREATE INDEX IF NOT EXISTS idx_categories_deleted ON categories(user_id, is_deleted)",
    "CREATE INDEX IF NOT EXISTS idx_phrase_groups_user_id ON phrase_groups(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_phrase_groups_category_id ON phrase_groups(category_id)",
    "CREATE INDEX IF NOT EXISTS idx_phrase_groups_sort_order ON phrase_groups(user_id, sort_order)",
    "CREATE INDEX IF NOT EXISTS idx_phrase_groups_dirty ON phrase_groups(user_id, is_dirty)",
    "CREATE INDEX IF NOT EXISTS idx_phrase_groups_deleted ON phrase_groups(user_id, is_deleted)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_user_id ON phrases(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_group_id ON phrases(group_id)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_text ON phrases(user_id, text)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_sort_order ON phrases(user_id, group_id, sort_order)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_dirty ON phrases(user_id, is_dirty)",
    "CREATE INDEX IF NOT EXISTS idx_phrases_deleted ON phrases(user_id, is_deleted)",
    "CREATE INDEX IF NOT EXISTS idx_recent_gifs_user_id ON recent_gifs(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_recent_gifs_used_at ON recent_gifs(user_id, used_at)",
    "CREATE INDEX IF NOT EXISTS idx_recent_gifs_gif_id ON recent_gifs(user_id, gif_id)",
};

}  // namespace

std::span<const std::string_view> schema_statements() { return kStatements; }

Result<void> create_schema(const Database& db) {
  for (std::string_view statement : kStatements) PELLORIN_TRY_VOID(db.execute(statement));
  return ok();
}

}  // namespace pellorin::database
