// Anchor of the platform libraries, so that each has at least one object.
namespace pellorin::platform {
void platform_anchor() {}
}  // namespace pellorin::platform
