// Keeps the support library non-empty until its first helper lands.
namespace quill::testing_support {
int placeholder() { return 0; }
}  // namespace quill::testing_support
