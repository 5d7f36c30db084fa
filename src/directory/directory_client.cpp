/*
 * Answers station queries and play counts from a set of interchangeable directory servers, moving
 * to the next server when one fails. Each public call fills a Request, and Start puts it in
 * requests_ and either schedules its first attempt or leaves it waiting for Discover to find
 * servers. Attempt sends it to one server; AttemptEnded judges the outcome and either calls
 * Attempt again or Finish, which takes the request out of the map and runs its handler. All
 * requests share servers_ and preferred_, so what one learns about a server decides where later
 * ones start. Network and timer callbacks hold ids, not requests, and look them up again, since a
 * request may be gone by then.
 */
#include "directory/directory_client.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <random>
#include <utility>

#include "directory/station_reader.h"
#include "web/address_class.h"

#ifndef SONAVIRE_VERSION
#error "the build defines SONAVIRE_VERSION"
#endif

namespace sonavire::directory {
namespace {

// Servers asked for their names at most; the service runs a handful.
constexpr int kMaxDiscoveredAddresses = 16;

// A host name as a reverse lookup may give one: letters, digits, '-' and '.', not an
// address. Anything else is not put in a URL.
bool IsPlainHostName(const QString& name) {
  if (name.isEmpty() || name.size() > 253 || !QHostAddress(name).isNull()) return false;
  return std::all_of(name.begin(), name.end(), [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.';
  });
}

}  // namespace

std::string ServerErrorMessage(int status) {
  return "The station directory is out of order (HTTP " + std::to_string(status) + ").";
}

std::string RefusedMessage(int status) {
  return "The station directory refused the request (HTTP " + std::to_string(status) + ").";
}

std::string UnreadableMessage(std::string_view why) {
  return "The station directory's answer cannot be read: " + std::string(why) + ".";
}

std::string UserAgent() { return "Sonavire/" SONAVIRE_VERSION; }

bool ServerLinksMayReachPrivate(std::string_view base_url) {
  const QUrl url(QString::fromUtf8(base_url.data(), static_cast<qsizetype>(base_url.size())));
  const std::string host = url.host().toLower().toStdString();  // an IPv6 host without brackets
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const web::AddressClass kind = web::ClassifyAddress(host);
  return kind != web::AddressClass::Public && kind != web::AddressClass::NotAnAddress;
}

// One query from Start to Finish or Cancel, across all its attempts. Owned by requests_, and its
// destructor stops the timer, so dropping it also ends its deadline.
struct DirectoryClient::Request {
  ~Request() {
    timer->stop();
    timer->deleteLater();
  }

  RequestId id = 0;
  QByteArray verb;
  std::string target;
  QByteArray body;  // sent as a form with POST
  // When false, a 2xx answer counts as success without its body being parsed.
  bool wants_stations = true;
  AnswerHandler done;       // empty for a play count
  QTimer* timer = nullptr;  // the attempt's deadline; deleted later, it may be signalling

  // Counts failed attempts, so that the walk around servers_ ends after one round.
  size_t tried = 0;                // servers tried
  size_t server = 0;               // the one tried now, in servers_
  uint64_t attempt = 0;            // 0 while waiting for servers
  QNetworkReply* reply = nullptr;  // the attempt's; deleted later
  // Never grows past kMaxAnswerBytes + 1 bytes; the extra byte is what shows that the answer is
  // too large.
  QByteArray received;
  // This flag and too_large are set before the reply is aborted, so AttemptEnded can tell our own
  // abort from a network failure.
  bool timed_out = false;
  bool too_large = false;
};

DirectoryClient::DirectoryClient(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
  // Servers given in the options make discovery unnecessary; with none, the first Start triggers
  // it.
  servers_ = options_.servers;
  // Redirects from https to http are not followed.
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Requests still open are dropped without running their handlers. Each reply is disconnected first
// because abort emits finished at once, which would call back into this object.
DirectoryClient::~DirectoryClient() {
  for (auto& [id, request] : requests_) {
    if (request->reply == nullptr) continue;
    request->reply->disconnect(this);
    request->reply->abort();
    request->reply->deleteLater();
  }
  // Each Request's destructor uses its timer, a child of this object, so the requests must go
  // before the QObject base deletes its children.
  requests_.clear();
}

DirectoryClient::RequestId DirectoryClient::Search(const SearchQuery& query, AnswerHandler done) {
  auto request = std::make_unique<Request>();
  request->verb = "GET";
  request->target = SearchTarget(query);
  request->done = std::move(done);
  return Start(std::move(request));
}

DirectoryClient::RequestId DirectoryClient::TopVoted(int32_t offset, AnswerHandler done) {
  auto request = std::make_unique<Request>();
  request->verb = "GET";
  request->target = TopVotedTarget(offset);
  request->done = std::move(done);
  return Start(std::move(request));
}

DirectoryClient::RequestId DirectoryClient::Refresh(const std::vector<std::string>& uuids,
                                                    AnswerHandler done) {
  auto request = std::make_unique<Request>();
  request->verb = "POST";
  request->target = std::string(kRefreshPath);
  // Uuids beyond kMaxRefreshUuids are left out of the request, and the handler is not told.
  const size_t sent = std::min(uuids.size(), kMaxRefreshUuids);
  request->body =
      QByteArray::fromStdString(RefreshBody({uuids.begin(), uuids.begin() + static_cast<ptrdiff_t>(sent)}));
  request->done = std::move(done);
  return Start(std::move(request));
}

void DirectoryClient::CountClick(std::string_view uuid) {
  // Anything but a station uuid sends nothing, so no other text gets into the request's path.
  if (!IsStationUuid(uuid)) return;
  auto request = std::make_unique<Request>();
  request->verb = "GET";
  request->target = ClickTarget(uuid);
  request->wants_stations = false;
  Start(std::move(request));
}

// The request Take returns is destroyed at once, so its handler never runs. An unknown or finished
// id does nothing.
void DirectoryClient::Cancel(RequestId id) { Take(id); }

// Removes a request from the map and ends its network activity; null when the id is no longer
// there. Coming from AttemptEnded the reply is already detached; on a Cancel in mid-attempt it is
// still running and is silenced before the abort.
std::unique_ptr<DirectoryClient::Request> DirectoryClient::Take(RequestId id) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return nullptr;
  std::unique_ptr<Request> request = std::move(found->second);
  requests_.erase(found);
  if (request->reply != nullptr) {
    request->reply->disconnect(this);
    request->reply->abort();
    request->reply->deleteLater();
  }
  return request;
}

DirectoryClient::RequestId DirectoryClient::Start(std::unique_ptr<Request> request) {
  const RequestId id = next_id_++;
  request->id = id;
  request->timer = new QTimer(this);
  request->timer->setSingleShot(true);
  request->timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may end an attempt early
  // Moving the unique_ptr leaves the Request where it is, so this reference stays valid once the
  // map owns it.
  Request& started = *request;
  requests_.emplace(id, std::move(request));
  if (servers_.empty()) {
    Discover();  // the request waits for Discovered
    return id;
  }
  started.server = preferred_;
  // From the event loop, so no handler runs before the caller has the id.
  QTimer::singleShot(0, this, [this, id] { TryNext(id); });
  return id;
}

// The request may have been cancelled before the event loop got here; attempt 0 means that it has
// not been sent yet.
void DirectoryClient::TryNext(RequestId id) {
  const auto found = requests_.find(id);
  if (found != requests_.end() && found->second->attempt == 0) Attempt(*found->second);
}

// Looks up the discovery host's addresses, then the name of each address. Requests that arrive
// meanwhile share the one running discovery.
void DirectoryClient::Discover() {
  if (discovering_) return;
  discovering_ = true;
  QHostInfo::lookupHost(QString::fromStdString(options_.discovery_host), this, [this](const QHostInfo& info) {
    QList<QHostAddress> addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
      Discovered({});
      return;
    }
    if (addresses.size() > kMaxDiscoveredAddresses) addresses.resize(kMaxDiscoveredAddresses);
    discovered_.clear();
    // Set before the first reverse lookup starts, so no early answer can bring the count to zero
    // while others are still to be asked.
    lookups_left_ = static_cast<int>(addresses.size());
    for (const QHostAddress& address : addresses) {
      // The service's advice: each address's name, the one its certificate is for.
      QHostInfo::lookupHost(address.toString(), this, [this](const QHostInfo& named) {
        const QString name = named.hostName().toLower();
        if (named.error() == QHostInfo::NoError && IsPlainHostName(name)) {
          std::string server = "https://" + name.toStdString();
          // Two addresses of one host, say IPv4 and IPv6, give the same name and must count as one
          // server.
          if (std::find(discovered_.begin(), discovered_.end(), server) == discovered_.end())
            discovered_.push_back(std::move(server));
        }
        // Failed lookups count down too, or the waiting requests would never go on. With three
        // addresses of which one fails, the third answer reaches zero and passes on at most two
        // servers.
        if (--lookups_left_ == 0) Discovered(std::exchange(discovered_, {}));
      });
    }
  });
}

void DirectoryClient::Discovered(std::vector<std::string> servers) {
  // Cleared before any handler runs, so a handler that starts a new request after a failed
  // discovery can begin another one.
  discovering_ = false;
  std::shuffle(servers.begin(), servers.end(), std::mt19937(std::random_device{}()));
  servers_ = std::move(servers);
  preferred_ = 0;
  // The ids are copied first because Finish erases from requests_ and runs handlers that may add
  // or cancel requests, which would upset a loop over the map. An id cancelled on the way is
  // simply not found.
  std::vector<RequestId> waiting;
  for (const auto& [id, request] : requests_)
    if (request->attempt == 0) waiting.push_back(id);
  for (const RequestId id : waiting) {
    if (servers_.empty()) {
      Finish(id, DirectoryAnswer{{}, std::string(kUnreachableMessage)});  // found again next time
    } else if (const auto found = requests_.find(id); found != requests_.end()) {
      found->second->server = preferred_;
      Attempt(*found->second);
    }
  }
}

// Sends the request to servers_[request.server], which must exist, with no reply of an earlier
// attempt still attached. The new attempt number makes leftover callbacks of earlier attempts do
// nothing.
void DirectoryClient::Attempt(Request& request) {
  const RequestId id = request.id;
  request.attempt = next_attempt_++;
  request.received.clear();
  request.timed_out = false;
  request.too_large = false;
  const uint64_t attempt = request.attempt;

  QNetworkRequest http(QUrl(QString::fromStdString(servers_[request.server] + request.target)));
  http.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(UserAgent()));
  http.setRawHeader("Accept", "application/json");
  http.setMaximumRedirectsAllowed(3);
  if (request.verb == "POST") {
    http.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.reply = network_->post(http, request.body);
  } else {
    request.reply = network_->get(http);
  }
  QNetworkReply* reply = request.reply;
  const auto cut_off = [this, id, attempt, reply] {
    const auto found = requests_.find(id);
    if (found == requests_.end() || found->second->attempt != attempt) return;
    found->second->too_large = true;
    reply->abort();  // finished comes at once, and ends the attempt
  };
  // Ends the attempt on the announced length, before the body is downloaded. Without a usable
  // Content-Length, the count in readyRead does the work.
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cut_off] {
    bool known = false;
    const qulonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toULongLong(&known);
    if (known && length > kMaxAnswerBytes) cut_off();
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, id, attempt, reply, cut_off] {
    const auto found = requests_.find(id);
    if (found == requests_.end() || found->second->attempt != attempt) return;
    QByteArray& received = found->second->received;
    const qint64 room = static_cast<qint64>(kMaxAnswerBytes) - received.size();
    received += reply->read(std::max<qint64>(room, 0) + 1);
    // Nothing may use received or found after cut_off: the abort runs AttemptEnded, which may
    // already have erased the request.
    if (received.size() > static_cast<qsizetype>(kMaxAnswerBytes)) cut_off();
  });
  connect(reply, &QNetworkReply::finished, this, [this, id, attempt] { AttemptEnded(id, attempt); });
  // The timer serves every attempt of the request, so the previous timeout handler, bound to the
  // old reply, is removed first.
  request.timer->disconnect(this);
  connect(request.timer, &QTimer::timeout, this, [this, id, attempt, reply] {
    const auto found = requests_.find(id);
    if (found == requests_.end() || found->second->attempt != attempt) return;
    found->second->timed_out = true;
    reply->abort();
  });
  // The deadline covers the whole attempt, redirects and body included; arriving data does not
  // extend it.
  request.timer->start(options_.timeout);
}

void DirectoryClient::AttemptEnded(RequestId id, uint64_t attempt) {
  const auto found = requests_.find(id);
  if (found == requests_.end() || found->second->attempt != attempt) return;
  Request& request = *found->second;
  request.timer->stop();
  // Detached from the request so that Take does not abort it again. It is only deleted later,
  // because its signal may still be running and it is read below.
  QNetworkReply* reply = std::exchange(request.reply, nullptr);
  reply->disconnect(this);
  reply->deleteLater();
  // Fetches what came after the last readyRead, asking for one byte over the limit to notice an
  // oversized answer. An aborted reply has nothing more to give.
  if (!request.timed_out && !request.too_large) {
    request.received += reply->read(static_cast<qint64>(kMaxAnswerBytes) - request.received.size() + 1);
    request.too_large = request.received.size() > static_cast<qsizetype>(kMaxAnswerBytes);
  }

  std::string error;
  bool move_on = true;
  // 0 when no HTTP status arrived. The order below matters: our own aborts come first, as a status
  // of 200 may already be there, and reply->error() comes last, as Qt also sets it for 4xx and
  // 5xx.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (request.timed_out) {
    error = kTimeoutMessage;
  } else if (request.too_large) {
    error = kTooLargeMessage;
  } else if (status == 0) {
    error = kUnreachableMessage;
  } else if (status >= 500) {
    error = ServerErrorMessage(status);
  } else if (status >= 400) {
    error = RefusedMessage(status);
    move_on = false;  // every server would refuse it
  } else if (status < 200 || status >= 300) {
    error = UnreadableMessage("it has the status " + std::to_string(status));
  } else if (reply->error() != QNetworkReply::NoError) {
    error = kUnreachableMessage;  // the answer broke off
  } else {
    DirectoryAnswer answer;
    if (request.wants_stations) {
      StationList list = ReadStations(
          std::string_view(request.received.constData(), static_cast<size_t>(request.received.size())));
      // A list that cannot be read counts as this server's failure, so the next server is asked.
      if (!list.error.empty()) error = UnreadableMessage(list.error);
      answer.stations = std::move(list.stations);
      answer.left_out = list.left_out;
    }
    if (error.empty()) {
      answer.links_may_reach_private = ServerLinksMayReachPrivate(servers_[request.server]);
      preferred_ = request.server;
      Finish(id, std::move(answer));
      return;
    }
  }

  // This server failed: the next one, here and for the requests after this one.
  const size_t next = (request.server + 1) % servers_.size();
  // Moved only if it still points here, as another request may have changed it already. With three
  // servers, a failure of server 2 leads to (2 + 1) % 3 = 0.
  if (preferred_ == request.server) preferred_ = next;
  // With three servers, tried reaches 3 on the third failure and the request ends; the handler
  // gets only the last server's error.
  if (!move_on || ++request.tried >= servers_.size()) {
    Finish(id, DirectoryAnswer{{}, std::move(error)});
    return;
  }
  request.server = next;
  Attempt(request);
}

// Takes the request out of the map before running its handler, so the handler may start or cancel
// requests. The request is gone when this returns, so callers must not touch it afterwards.
void DirectoryClient::Finish(RequestId id, DirectoryAnswer answer) {
  const std::unique_ptr<Request> request = Take(id);
  if (request && request->done) request->done(answer);
}

}  // namespace sonavire::directory
