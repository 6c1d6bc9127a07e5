#include "core/audio/IxmlText.h"

#include <algorithm>
#include <cstring>

#include "core/text/Utf8.h"

namespace kn {

namespace {

// A WAV file counts its channels in 16 bits.
constexpr size_t kMaxChannelIndex = 65535;

constexpr size_t npos = std::string_view::npos;

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// Where `needle` first occurs in the text at or after `from`; npos where it
// does not. Most of what is looked for lies close by (the next tag of a
// track), and a plain search finds it soonest; memmem, slower to start,
// skips ahead by up to the needle's length where a plain search stops at
// every "<" of the text, so it takes over the search of a long stretch.
size_t findText(std::string_view text, std::string_view needle, size_t from = 0)
{
    constexpr size_t kNear = 256;
    if (from > text.size())
        return npos;
    const size_t nearEnd = text.size() - from > kNear ? from + kNear : text.size();
    const size_t near = text.substr(0, nearEnd).find(needle, from);
    if (near != npos || nearEnd == text.size())
        return near;
    // The first start the near search could not try.
    const size_t rest = nearEnd >= from + needle.size() ? nearEnd - needle.size() + 1 : from;
    const void* at = ::memmem(text.data() + rest, text.size() - rest, needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : npos;
}

std::string_view trimmedValue(std::string_view value)
{
    return text::trimUnicode(value, text::trimWhitespace | text::trimNewlines);
}

// Where the element whose content starts at `from` is closed: at the first
// `close` outside the CDATA sections of its content, whose text may hold
// anything, tags included; npos where it is not. A section never closed is
// none: its text reads as written. `sectionEndsLeft` turns false once no
// section end is left in the text, so that sections never closed cost one
// search to the end of the text, not one each.
size_t findClosingTag(std::string_view text, std::string_view close, size_t from, bool& sectionEndsLeft)
{
    size_t end = findText(text, close, from);
    for (size_t at = from; end != npos && sectionEndsLeft;) {
        const size_t section = findText(text.substr(0, end), kCdataOpen, at);
        if (section == npos)
            break;
        const size_t sectionEnd = findText(text, kCdataClose, section + kCdataOpen.size());
        if (sectionEnd == npos) {
            sectionEndsLeft = false;
            break;
        }
        at = sectionEnd + kCdataClose.size();
        // A closing tag inside the section closed nothing.
        if (at > end)
            end = findText(text, close, at);
    }
    return end;
}

// The first value between the opening and the closing tag given.
std::optional<std::string_view> firstValue(std::string_view open, std::string_view close, std::string_view text)
{
    size_t start = findText(text, open);
    if (start == npos)
        return std::nullopt;
    start += open.size();
    bool sectionEndsLeft = true;
    const size_t end = findClosingTag(text, close, start, sectionEndsLeft);
    if (end == npos)
        return std::nullopt;
    return trimmedValue(text.substr(start, end - start));
}

// A track's channel number, counted from 1; none unless it is a whole number
// a file's 16-bit channel count can reach.
std::optional<size_t> channelNumber(const std::optional<std::string_view>& value)
{
    if (!value || value->empty() || value->size() > 5)
        return std::nullopt;
    size_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    if (n < 1 || n > kMaxChannelIndex)
        return std::nullopt;
    return n;
}

// The tags a track list is read by. Each holds one "<", its first character,
// so a walk from one "<" to the next meets every one of them once.
enum class Tag { listOpen, listClose, trackOpen, trackClose, nameOpen, nameClose, interleaveOpen, interleaveClose,
                 channelOpen, channelClose, cdataOpen, other };

struct TagText {
    std::string_view text;
    Tag tag;
};

// The tag at a "<" of the text, told by the letter after "<" or "</" before
// any whole tag is compared: most "<" of an iXML text open other tags.
TagText tagAt(std::string_view text, size_t at)
{
    const std::string_view rest = text.substr(at);
    const bool closing = rest.size() > 1 && rest[1] == '/';
    const char letter = rest.size() > 2 ? rest[closing ? 2 : 1] : '\0';
    auto either = [&](TagText open, TagText close) {
        const TagText& tag = closing ? close : open;
        return rest.starts_with(tag.text) ? tag : TagText{rest.substr(0, 1), Tag::other};
    };
    switch (letter) {
    case 'T':
        if (rest.starts_with(closing ? "</TRACK>" : "<TRACK>"))
            return either({"<TRACK>", Tag::trackOpen}, {"</TRACK>", Tag::trackClose});
        return either({"<TRACK_LIST>", Tag::listOpen}, {"</TRACK_LIST>", Tag::listClose});
    case 'N':
        return either({"<NAME>", Tag::nameOpen}, {"</NAME>", Tag::nameClose});
    case 'I':
        return either({"<INTERLEAVE_INDEX>", Tag::interleaveOpen}, {"</INTERLEAVE_INDEX>", Tag::interleaveClose});
    case 'C':
        return either({"<CHANNEL_INDEX>", Tag::channelOpen}, {"</CHANNEL_INDEX>", Tag::channelClose});
    case '!':
        if (rest.starts_with(kCdataOpen))
            return {kCdataOpen, Tag::cdataOpen};
        return {rest.substr(0, 1), Tag::other};
    default:
        return {rest.substr(0, 1), Tag::other};
    }
}

// The first value of one element of a track, as its tags are met: from the
// end of its first opening tag to the first closing tag after that.
class FirstValue {
public:
    void opened(size_t end)
    {
        if (!start_)
            start_ = end;
    }
    void closed(std::string_view text, size_t at)
    {
        if (start_ && !value_)
            value_ = trimmedValue(text.substr(*start_, at - *start_));
    }
    const std::optional<std::string_view>& value() const { return value_; }

private:
    std::optional<size_t> start_;
    std::optional<std::string_view> value_;
};

struct TrackTags {
    FirstValue name;
    FirstValue interleaveIndex;
    FirstValue channelIndex;
};

// The names of a file's channels, given track by track.
class ChannelNames {
public:
    // The track at `place` in the lists, counted from 1.
    void add(const TrackTags& track, size_t place)
    {
        const std::optional<std::string_view>& name = track.name.value();
        if (!name)
            return;
        if (place == 1)
            firstTrackName_ = ixmlName(*name);
        // The place in this file's interleaved frames; a file split from a
        // polyphonic recording (and an older writer) states only the
        // recorder's channel. A track that states neither is numbered by its
        // place in the list.
        std::optional<size_t> channel = channelNumber(track.interleaveIndex.value());
        if (!channel)
            channel = channelNumber(track.channelIndex.value());
        if (!channel && place <= kMaxChannelIndex)
            channel = place;
        if (!channel || (*channel <= named_.size() && named_[*channel - 1]))
            return; // the first name given to a channel stays
        if (*channel > names_.size()) {
            names_.resize(*channel);
            named_.resize(*channel, false);
        }
        names_[*channel - 1] = ixmlName(*name);
        named_[*channel - 1] = true;
    }

    std::vector<std::string> byChannel(int64_t channels, size_t tracks) &&
    {
        // Its number counts the recorder's inputs, not this file's one channel.
        if (channels == 1 && tracks == 1) {
            if (firstTrackName_)
                return {*firstTrackName_};
            return {};
        }
        return std::move(names_);
    }

private:
    std::vector<std::string> names_;
    std::vector<bool> named_;
    std::optional<std::string> firstTrackName_;
};

} // namespace

std::optional<std::string_view> firstXmlTagValue(std::string_view tag, std::string_view text)
{
    return firstValue("<" + std::string(tag) + ">", "</" + std::string(tag) + ">", text);
}

std::vector<std::string> ixmlTrackNames(std::string_view ixml, int64_t channels)
{
    ChannelNames names;
    size_t tracks = 0; // met so far, over every list
    // The track being read: it ends at its closing tag, or, never closed, at
    // the next track, the end of its list, the next list or the end of the
    // text. The text is read once from start to end: looking for each
    // track's end ahead of it cost the square of a list of tracks never closed.
    std::optional<TrackTags> track;
    bool sectionEndsLeft = true; // as findClosingTag keeps it
    auto finishTrack = [&] {
        if (track)
            names.add(*track, tracks);
        track.reset();
    };
    // Text outside the lists is skipped in long strides; inside a list each
    // "<" is looked at once.
    constexpr std::string_view listOpen = "<TRACK_LIST>";
    size_t list = findText(ixml, listOpen);
    while (list != npos) {
        size_t at = ixml.find('<', list + listOpen.size());
        list = npos;
        for (; at != npos; at = ixml.find('<', at + 1)) {
            const TagText tag = tagAt(ixml, at);
            const size_t end = at + tag.text.size();
            if (tag.tag == Tag::listClose) {
                finishTrack();
                list = findText(ixml, listOpen, end);
                break;
            }
            switch (tag.tag) {
            case Tag::listOpen: // the list before was never closed
            case Tag::trackClose:
                finishTrack();
                break;
            case Tag::trackOpen:
                finishTrack();
                track.emplace();
                ++tracks;
                break;
            case Tag::nameOpen:
                if (track)
                    track->name.opened(end);
                break;
            case Tag::nameClose:
                if (track)
                    track->name.closed(ixml, at);
                break;
            case Tag::interleaveOpen:
                if (track)
                    track->interleaveIndex.opened(end);
                break;
            case Tag::interleaveClose:
                if (track)
                    track->interleaveIndex.closed(ixml, at);
                break;
            case Tag::channelOpen:
                if (track)
                    track->channelIndex.opened(end);
                break;
            case Tag::channelClose:
                if (track)
                    track->channelIndex.closed(ixml, at);
                break;
            case Tag::cdataOpen:
                // Its text is no markup, whatever it holds: a "</NAME>" or
                // "</TRACK>" there closes nothing.
                if (sectionEndsLeft) {
                    const size_t sectionEnd = findText(ixml, kCdataClose, end);
                    if (sectionEnd != npos)
                        at = sectionEnd + kCdataClose.size() - 1; // the walk goes on after its ">"
                    else
                        sectionEndsLeft = false;
                }
                break;
            case Tag::listClose: // ends the walk above
            case Tag::other:
                break;
            }
        }
    }
    finishTrack();
    return std::move(names).byChannel(channels, tracks);
}

} // namespace kn
