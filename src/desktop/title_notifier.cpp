#include "desktop/title_notifier.h"

// PLACEHOLDER: replaced by the notifications work before landing.
namespace sonavire::desktop {
struct TitleNotifier::Impl {};
TitleNotifier::TitleNotifier(QDBusConnection, QObject* parent) : QObject(parent) {}
TitleNotifier::~TitleNotifier() = default;
void TitleNotifier::Publish(const NowPlaying&, bool) {}
uint32_t TitleNotifier::LastId() const { return 0; }
}  // namespace sonavire::desktop
