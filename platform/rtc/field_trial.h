#pragma once
// Field trials: the process-wide text "Name/Group/Name2/Group2/" that switches
// experiments of the media layer. The text is copied when it is set, so the
// caller's buffer may go; it is set before the first factory is made and only
// read afterwards.

#include <string>

namespace webrtc {
inline namespace corvana {
namespace field_trial {

// nullptr clears the trials. A malformed text (odd number of parts, an empty
// name) is logged and ignored, leaving no trial set.
void InitFieldTrialsFromString(const char* trials_string);
// The text as the caller gave it, or nullptr when none is set.
const char* GetFieldTrialString();
// The group of the trial, or empty.
std::string FindFullName(const std::string& name);
// True when the group begins with "Enabled".
bool IsEnabled(const char* name);
// True when the group begins with "Disabled".
bool IsDisabled(const char* name);

} // namespace field_trial
} // namespace corvana
} // namespace webrtc
