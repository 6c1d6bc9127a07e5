// What a master file's iXML names read as: the text the recorder wrote, not
// its XML markup; where the reader finds the tags it wants; and what a
// malformed track list names.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/WAVFile.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;
using namespace std::string_literals;

namespace {

// A short file of `channels` channels whose iXML is `ixml`.
WAVFile writeAndOpen(const std::filesystem::path& path, const IxmlInfo& ixml, int channels = 3)
{
    WavDescription d;
    d.channels = channels;
    d.bitsPerSample = 16;
    d.frames = 480;
    d.ixml = ixml;
    writeWav(path, d);
    return WAVFile(path);
}

std::string repeatedText(const std::string& piece, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(IxmlName, ReadsTheTextTheRecorderWrote)
{
    struct Case {
        const char* what;
        std::string value; // as it stands between the tags
        std::string expected;
    };
    const Case cases[] = {
        {"a plain name", "Lav 1", "Lav 1"},
        {"the predefined entities", "Boom &amp; Plant &lt;Ann&gt; &quot;L&quot; &apos;R&apos;",
         "Boom & Plant <Ann> \"L\" 'R'"},
        {"character references", "Caf&#233; &#xe9;&#xC9; &#x1F3A4; &#0000065;", "Caf\u00e9 \u00e9\u00c9 \U0001F3A4 A"},
        {"lowercase hex digits", "&#xf6;&#xfc;&#x1f3a4;&#xab;", "\u00f6\u00fc\U0001F3A4\u00ab"},
        {"uppercase hex digits", "&#xF6;&#xFC;&#x1F3A4;&#xAB;", "\u00f6\u00fc\U0001F3A4\u00ab"},
        {"a CDATA section", "<![CDATA[Lav <Ann>]]>", "Lav <Ann>"},
        {"a section's text is not decoded", "<![CDATA[Boom &amp; Plant]]>", "Boom &amp; Plant"},
        {"sections among text", "Boom <![CDATA[&]]> Plant<![CDATA[]]> &amp; <![CDATA[Lav]]>", "Boom & Plant & Lav"},
        {"blanks a section or a reference holds at the ends", "<![CDATA[ \n Lav 2 ]]>&#32;&#xA0;", "Lav 2"},
        {"control characters", "Lav\0 1\x01\x1F\x7F\xC2\x85\xC2\x9F"s, "Lav 1"},
        {"tab and line breaks are white space, not controls", "Boom\tLav\nPlant\r2", "Boom\tLav\nPlant\r2"},
        {"references to control characters", "Lav&#7;&#x1F;&#127;&#x85; 1&#9;2&#10;", "Lav 1\t2"},
        {"references to no character", "Lav&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999; 1", "Lav 1"},
        {"an entity the document declares is never expanded", "&boom; &AMP;", "&boom; &AMP;"},
        {"an & that starts no reference", "Boom & Plant &amp &#; &#x; &#12a; &#X41; &#-1;",
         "Boom & Plant &amp &#; &#x; &#12a; &#X41; &#-1;"},
        {"a section never closed", "Lav <![CDATA[Ann", "Lav <![CDATA[Ann"},
        {"other markup", "Lav <B>1</B>", "Lav <B>1</B>"},
        {"nothing but references to nothing", "&#0;&#x1;", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ixmlName(c.value), c.expected) << c.what;
}

// A control that sets the direction of the text around it, left open in a
// name, would turn round the line that shows it, names after it and all. The
// name's own right-to-left letters, and the characters next to those
// controls, read as written.
TEST(IxmlName, DropsTheControlsThatSetTheDirectionOfText)
{
    struct Case {
        const char* what;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"an override never closed", "\u202EBoom 1", "Boom 1"},
        {"every direction control",
         "\u202ABo\u202Bom\u202C \u202DL\u202Ea\u2066v\u2067 \u2068M\u2069i\u200Ex\u200F\u061C", "Boom Lav Mix"},
        {"references to them",
         "&#x202E;Lav&#x202e; &#8238;&#x2066;&#x2069;&#x200E;&#x200f;&#x61C;&#1564;&#x202A;&#x202d;2", "Lav 2"},
        {"in a CDATA section", "<![CDATA[\u202ELav <Ann>\u2069]]>", "Lav <Ann>"},
        {"blanks before a dropped control count as leading", "\u200F \u202E Lav", "Lav"},
        {"right-to-left letters stay", "\u05D1\u05D5\u05DD 2 \u0644\u0627\u0641", "\u05D1\u05D5\u05DD 2 \u0644\u0627\u0641"},
        {"the characters next to them stay", "\u061B\u061D\u200D\u2010\u2029\u202F\u2065\u206A &#x200D;&#x2030;",
         "\u061B\u061D\u200D\u2010\u2029\u202F\u2065\u206A \u200D\u2030"},
        {"nothing but direction controls", "\u202E\u2066&#x2069;", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ixmlName(c.value), c.expected) << c.what;
}

TEST(IxmlName, IsCutToItsLengthOnceRead)
{
    ASSERT_EQ(kMaxIxmlNameCharacters, 256u);
    struct Case {
        const char* what;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"references count as their characters", repeatedText("&amp;", 300), std::string(256, '&')},
        {"a section counts as its text", "<![CDATA[" + repeatedText("\u00e9", 300) + "]]>", repeatedText("\u00e9", 256)},
        {"blanks before the name count for nothing", repeatedText("&#32;", 1000) + std::string(300, 'x'),
         std::string(256, 'x')},
        {"dropped characters count for nothing", repeatedText("&#0;\x01", 1000) + std::string(300, 'x'),
         std::string(256, 'x')},
        {"a name cut at a blank does not end in it", std::string(255, 'x') + " y", std::string(255, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ixmlName(c.value), c.expected) << c.what;
}

// Track, take and family names as a master file gives them to everything
// that shows them.
TEST(WAVFileIxml, NamesReadAsTheRecorderWroteThem)
{
    auto track = [](const std::string& name) { return "<TRACK><NAME>" + name + "</NAME></TRACK>"; };
    struct Case {
        const char* what;
        IxmlInfo ixml;
        std::vector<std::string> names;
        std::string take;
        std::string family;
    };
    std::vector<Case> cases(5);
    cases[0].what = "names an XML writer escaped";
    cases[0].ixml.trackNames = {"Boom & Plant", "Lav <Ann>", "\"Mix\" L&R"};
    cases[0].ixml.take = "Sc 4 & 5";
    cases[0].ixml.familyUid = "<F00D>&1";
    cases[0].names = {"Boom & Plant", "Lav <Ann>", "\"Mix\" L&R"};
    cases[0].take = "Sc 4 & 5";
    cases[0].family = "<F00D>&1";

    // A closing tag inside a section closes nothing: the name ends at the real one.
    cases[1].what = "names in CDATA sections";
    cases[1].ixml.extraXml = "<TAKE><![CDATA[T</TAKE>1]]></TAKE><FAMILY_UID><![CDATA[F&amp;1]]></FAMILY_UID>"
                             "<TRACK_LIST>" +
                             track("<![CDATA[Lav <Ann>]]>") + track("<![CDATA[Boom </NAME> 2]]>") +
                             track("<![CDATA[Plant </TRACK><TRACK><NAME>3]]>") + "</TRACK_LIST>";
    cases[1].names = {"Lav <Ann>", "Boom </NAME> 2", "Plant </TRACK><TRACK><NAME>3"};
    cases[1].take = "T</TAKE>1";
    cases[1].family = "F&amp;1";

    cases[2].what = "control characters";
    cases[2].ixml.trackNames = {"Lav\0 1"s, "Boom\x01", "Mix\x7F\xC2\x85"};
    cases[2].ixml.take = "\0" "4"s;
    cases[2].ixml.familyUid = "F\x1B";
    cases[2].names = {"Lav 1", "Boom", "Mix"};
    cases[2].take = "4";
    cases[2].family = "F";

    cases[3].what = "references";
    cases[3].ixml.extraXml = "<TAKE>Caf&#xE9; &#51;</TAKE><FAMILY_UID>&foo;&#0;</FAMILY_UID><TRACK_LIST>" +
                             track("Caf&#233;") + track("&#x1F3A4;&#xD800; 2") + track("&boom; & &amp") +
                             "</TRACK_LIST>";
    cases[3].names = {"Caf\u00e9", "\U0001F3A4 2", "&boom; & &amp"};
    cases[3].take = "Caf\u00e9 3";
    cases[3].family = "&foo;";

    // One override left open would turn round every line that shows the
    // names after it; the letters of a right-to-left name stay as written.
    cases[4].what = "direction controls, as characters and as references";
    cases[4].ixml.extraXml = "<TAKE>\u202ESc 4</TAKE><FAMILY_UID>&#x2066;F&#x2069;&#x200f;</FAMILY_UID><TRACK_LIST>" +
                             track("\u202EBoom") + track("Lav&#x202E; 2&#8206;") +
                             track("\u05DE\u05D9\u05E7\u061C 3\u2067") + "</TRACK_LIST>";
    cases[4].names = {"Boom", "Lav 2", "\u05DE\u05D9\u05E7 3"};
    cases[4].take = "Sc 4";
    cases[4].family = "F";

    TempDir dir;
    for (const Case& c : cases) {
        const WAVFile file = writeAndOpen(dir / "named.wav", c.ixml);
        EXPECT_EQ(file.trackNames(), c.names) << c.what;
        EXPECT_EQ(file.takeName(), std::optional(c.take)) << c.what;
        EXPECT_EQ(file.familyUID(), std::optional(c.family)) << c.what;
    }
}

// The reader looks for a tag first in the 256 bytes after where its search
// starts, then through the rest: a tag that begins in that stretch and runs
// past it must still be found, at every byte.
TEST(WAVFileIxml, TagsAcrossTheEndOfTheNearStretchAreRead)
{
    const std::string elements[] = {"<TIMECODE_RATE>29.97</TIMECODE_RATE>", "<TIMECODE_FLAG>DF</TIMECODE_FLAG>",
                                    "<TAKE>Sc12 T3</TAKE>", "<FAMILY_UID>F00D-12</FAMILY_UID>"};
    const size_t head = IxmlInfo{}.xml().find("</BWFXML>");
    const std::string note = "<NOTE></NOTE>";
    TempDir dir;
    for (size_t at = 240; at <= 260; ++at) {
        // An opening tag is looked for from the document's first byte.
        for (size_t first = 0; first < 4; ++first) {
            IxmlInfo ixml;
            ixml.extraXml = "<NOTE>" + std::string(at - head - note.size(), '.') + "</NOTE>";
            for (size_t i = 0; i < 4; ++i)
                ixml.extraXml += elements[(first + i) % 4];
            ASSERT_EQ(ixml.xml().find(elements[first]), at);
            const WAVFile file = writeAndOpen(dir / "moved.wav", ixml, 1);
            const std::string where = elements[first] + " at byte " + std::to_string(at);
            EXPECT_EQ(file.tcRate(), std::optional(FrameRate{30000, 1001})) << where;
            EXPECT_EQ(file.tcDropFrame(), std::optional(true)) << where;
            EXPECT_EQ(file.takeName(), std::optional<std::string>("Sc12 T3")) << where;
            EXPECT_EQ(file.familyUID(), std::optional<std::string>("F00D-12")) << where;
        }
        // A closing tag is looked for from the end of its opening tag.
        IxmlInfo ixml;
        ixml.take = std::string(at, 'T');
        const WAVFile file = writeAndOpen(dir / "long.wav", ixml, 1);
        EXPECT_EQ(file.takeName(), std::optional(std::string(std::min<size_t>(at, kMaxIxmlNameCharacters), 'T')))
            << "</TAKE> at byte " << at << " of its search";
    }
}

// Track lists a careless writer garbled: each track is named by its first
// NAME, read from its first opening tag to the next closing tag; a NAME
// outside a track names nothing.
TEST(WAVFileIxml, MalformedTrackListsNameByTheFirstNameOfATrack)
{
    struct Case {
        const char* what;
        std::string tracks;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a track with two NAME elements", "<TRACK><NAME>Boom</NAME><NAME>Again</NAME></TRACK><TRACK><NAME>Lav</NAME></TRACK>",
         {"Boom", "Lav"}},
        {"a NAME opened twice reads to the first closing tag", "<TRACK><NAME>Boom<NAME>Lav</NAME></NAME></TRACK>",
         {"Boom<NAME>Lav"}},
        {"a NAME after </TRACK>",
         "<TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX></TRACK><NAME>Stray</NAME><TRACK><NAME>Lav</NAME></TRACK>"
         "<NAME>Last</NAME>",
         {"", "Lav"}},
        {"a NAME its track never closes", "<TRACK><NAME>Boom</TRACK><TRACK><NAME>Lav</NAME></TRACK>", {"", "Lav"}},
        {"a closing tag before the opening one", "<TRACK></NAME><NAME>Boom</NAME></TRACK>", {"Boom"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        IxmlInfo ixml;
        ixml.extraXml = "<TRACK_LIST>" + c.tracks + "</TRACK_LIST>";
        EXPECT_EQ(writeAndOpen(dir / "garbled.wav", ixml).trackNames(), c.expected) << c.what;
    }
}
