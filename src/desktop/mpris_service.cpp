#include "desktop/mpris_service.h"

// PLACEHOLDER: replaced by the MPRIS work before landing.
namespace sonavire::desktop {
struct MprisService::Impl {};
MprisService::MprisService(QDBusConnection, PlayerControls, QObject* parent) : QObject(parent) {}
MprisService::~MprisService() = default;
bool MprisService::IsRegistered() const { return false; }
void MprisService::Publish(const NowPlaying&) {}
}  // namespace sonavire::desktop
