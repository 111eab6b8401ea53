/*
 * Keeps nothing: a read gives an empty text and a write reports false.
 */
#include "app/private_profile.hpp"
namespace quvo::profile {
Text readString(const QString&, std::string_view, std::string_view) {
    return {};
}
bool writeString(const QString&, std::string_view, std::string_view, std::string_view) {
    return false;
}
}  // namespace quvo::profile
