// Anchors the logic library; the components add their own sources.
namespace pelko {
const char* appLibraryName() { return "App"; }
}  // namespace pelko
