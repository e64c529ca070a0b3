// Keeps the fake library non-empty while it grows.
namespace pellorin::platform {
void fake_anchor() {}
}  // namespace pellorin::platform
