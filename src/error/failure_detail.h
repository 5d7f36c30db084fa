#pragma once
// The words of the detail line a failure carries: one plain sentence for a listener,
// ending with a full stop, built from what the network and the decoder report. These
// pieces are shared by the HTTP source and the decoder; each states what it makes.
//
// Pure functions: any thread, no locks. Only allocation throws (std::bad_alloc).

#include <chrono>
#include <string>
#include <string_view>

namespace sonavire::engine {

// The detail of every out-of-memory failure.
inline constexpr std::string_view kOutOfMemoryDetail = "Out of memory.";

// The standard reason phrase of an HTTP status code ("Not Found" for 404); empty for a
// code without one.
std::string_view StandardReasonPhrase(int status) noexcept;

// "The server answered 404 Not Found.": the code, then the reason phrase of the status
// line; the standard phrase when the line has none or one not fit to show; the number
// alone when there is no standard phrase either. A status of 0 (no code in the line)
// gives "The server did not answer with a valid status.".
std::string StatusSentence(int status, std::string_view status_line);

// "10 seconds", "1 second", "1.5 seconds", "0.25 seconds" (down to milliseconds).
std::string DurationWords(std::chrono::milliseconds duration);

// text when it is fit to stand inside a sentence (printable ASCII, at most `limit`
// bytes, not empty); otherwise empty.
std::string_view Showable(std::string_view text, size_t limit = 80) noexcept;

// "14:03:27": the time of `when` on the local clock, as the listener's clock shows it.
std::string LocalClockTime(std::chrono::system_clock::time_point when);

// "The station's stream is gone (404) since 14:03:27.": a stream that played, then was
// answered `status` (as StreamGone in reconnect_schedule.h takes it) until the player
// gave up; clock_time is when it was lost, as LocalClockTime gives it.
std::string StreamGoneSentence(int status, std::string_view clock_time);

// The scheme a URL or Location value starts with, lower-cased ("ftp" for
// "FTP://host/"); empty when it has none. A host and port such as "localhost:8000/x"
// has no scheme.
std::string UrlScheme(std::string_view url);

// The sentence for a URL we do not open: malformed, or not http/https (naming the
// scheme when there is one).
std::string UnplayableUrlSentence(std::string_view url);

// The sentence for a stream the decoder found no audio in, from the response's
// Content-Type (parameters, blanks and case ignored) and the format the decoder took it
// for (a demuxer name, empty when none): a type that is not audio is named ("The server
// sent text/html, which is not audio."), a playlist is called one, and anything else
// "could not be decoded as audio", with the format when known.
std::string NoAudioSentence(std::string_view content_type, std::string_view format);

}  // namespace sonavire::engine

namespace sonavire::engine {

// The sentences of a hop refused by the rules of where a transfer may go (hop_guard.h).
// `from` and `to` are the hosts (with the port a URL names) of the hop that redirected
// and of the one refused; `kind` says what the address is ("a private address") and
// `address` is the one connected to. A host not fit to show is left out.
// "The station at secure.example redirected from https to plain http (plain.example),
// which is not followed."
std::string DowngradeSentence(std::string_view from, std::string_view to);
// "The station at public.example redirected to a private address (192.168.1.1), which is
// not followed."
std::string InwardRedirectSentence(std::string_view from, std::string_view kind, std::string_view address);
// "The address lan.example, named by a public server, is at a private address
// (192.168.1.1), which is not followed."
std::string InwardAddressSentence(std::string_view to, std::string_view kind, std::string_view address);

}  // namespace sonavire::engine
