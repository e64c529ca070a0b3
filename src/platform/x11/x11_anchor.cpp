// Keeps the x11 library non-empty while it grows.
namespace pellorin::platform {
void x11_anchor() {}
}  // namespace pellorin::platform
