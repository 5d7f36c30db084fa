#include "desktop/sleep_inhibitor.h"

// PLACEHOLDER: replaced by the inhibitor work before landing.
namespace sonavire::desktop {
struct SleepInhibitor::Impl {};
SleepInhibitor::SleepInhibitor(QDBusConnection, QObject* parent) : QObject(parent) {}
SleepInhibitor::~SleepInhibitor() = default;
void SleepInhibitor::SetPlaying(bool, const QString&) {}
bool SleepInhibitor::Held() const { return false; }
}  // namespace sonavire::desktop
