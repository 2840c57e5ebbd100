// The MIDI file reader: locating the image, the parse rules, the merge of the tracks and
// the stream records it writes.

#include <gtest/gtest.h>

#include <algorithm>

#include "LargestAllocation.h"
#include "midi/MidiFixtures.h"
#include "sound/MidiFile.h"

namespace kaleidra::test {
namespace {

// Builds small MIDI files in memory, loads them and compares what the reader returns with values
// worked out by hand. Bytes made by the fixtures go through Load into a Loaded, which frees the
// file at the end of its scope. From there AllEvents walks the merged events as absolute ticks,
// while FillAll collects the records of successive stream buffers. Both rewind the file first,
// because the read position lives in the file and moves with each read. BuildInitialState also
// moves it, so a plain FillStreamBuffer call after it carries on from the start tick.
struct Loaded {
  MidiResult result = MidiOk;
  MidiFile* file = nullptr;
  // Also runs after a refused load, when file is null. A copy of a Loaded would free the same file
  // twice, so it is handed on by reference.
  ~Loaded() { FreeMidiFile(file); }
};

// Overwrites loaded.file without freeing what was there, so use a fresh Loaded for each load.
void Load(const Bytes& bytes, Loaded& loaded) {
  loaded.result = LoadMidiBytes(bytes.data(), bytes.size(), &loaded.file);
}

// Every event of a loaded file as the merge returns it, with absolute ticks.
struct Merged {
  uint32_t tick;
  uint8_t status, data1, data2;
};
std::vector<Merged> AllEvents(MidiFile* file) {
  std::vector<Merged> events;
  // Starts from the first event whatever was read before, so a test may call this at any point.
  RewindMidiFile(file);
  MidiEvent event;
  uint32_t tick = 0;
  // The limit is the first tick not returned. The loader refuses events past 0xFFFFFFFE, so this
  // value cuts nothing off.
  while (ReadNextEvent(file, 0xFFFFFFFFu, &event) == MidiOk) {
    // A delta counts from the event returned before it, whichever track that came from, so the
    // running sum is the absolute tick.
    tick += event.delta;
    events.push_back({tick, event.status, event.data1, event.data2});
  }
  return events;
}

TrackBytes TwoNotes() {
  // Note on at tick 0, note off at 48 and the End-of-Track at 48 too: 12 event bytes, three merged
  // events, length 48.
  return TrackBytes().event(0, {0x90, 60, 100}).event(48, {0x80, 60, 0}).end();
}

TEST(MidiFileLoad, RmidPlaysItsDataChunkAndOtherWrappersAreRead) {
  Bytes smf = Smf({TwoNotes()}, 120);
  // An odd-sized chunk before "data" checks the RIFF padding.
  Bytes rmid = RiffFile("RMID", {RiffChunk("LIST", {'I', 'N', 'F', 'O', 'x'}), RiffChunk("data", smf)});
  Loaded fromRmid;
  Load(rmid, fromRmid);
  ASSERT_EQ(fromRmid.result, MidiOk);
  // The image is the content of the "data" chunk alone, without the RIFF headers around it.
  EXPECT_EQ(fromRmid.file->imageSize, smf.size());
  EXPECT_EQ(fromRmid.file->timeDivision, 120);
  EXPECT_EQ(fromRmid.file->length, 48u);
  // The End-of-Track is returned as an event as well, hence three and not two.
  ASSERT_EQ(AllEvents(fromRmid.file).size(), 3u);

  // A RIFF file of another form type is taken as a bare file: it fails at "MThd".
  Loaded wave;
  Load(RiffFile("WAVE", {RiffChunk("data", smf)}), wave);
  EXPECT_EQ(wave.result, MidiInvalidFile);

  // An RMID file without a "data" chunk.
  Loaded noData;
  Load(RiffFile("RMID", {RiffChunk("LIST", {'I', 'N', 'F', 'O'})}), noData);
  EXPECT_EQ(noData.result, MidiInvalidFile);
  EXPECT_EQ(noData.file, nullptr);

  // A "data" chunk that claims more bytes than the file holds: the one read comes up short.
  Bytes cut = rmid;
  cut.resize(cut.size() - 4);
  Loaded shortRead;
  Load(cut, shortRead);
  EXPECT_EQ(shortRead.result, MidiInvalidFile);
}

TEST(MidiFileLoad, ADataChunkLongerThanTheFileIsRefusedBeforeItIsAllocated) {
  // Found by fuzzing: a 32-byte RMID file whose "data" chunk claims 1.8 GB.
  const Bytes rmid = {'R', 'I', 'F', 'F', 0x00, 0x00, 'R', 'M', 'R', 'M', 'I', 'D', 0, 0, 0, 0,
                      0x04, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 'M', 'T', 'r', 'k'};
  Bytes smf = Smf({TwoNotes()});
  Bytes longer = RiffFile("RMID", {RiffChunk("data", smf)});
  // Bytes 24 to 27 of the first file spell "data" and serve as the search pattern. The size field
  // follows the four letters, hence the + 4.
  const size_t sizeAt = size_t(std::search(longer.begin(), longer.end(), rmid.begin() + 24, rmid.begin() + 28) -
                               longer.begin()) + 4;
  // Writing the lowest byte of the little-endian size is enough: the content is 34 bytes, so the
  // claim becomes 35.
  longer[sizeAt] = uint8_t(longer.size() - sizeAt - 4 + 1);  // one byte more than the file holds
  for (const Bytes* file : {&rmid, static_cast<const Bytes*>(&longer)}) {
    LargestAllocation probe;
    Loaded loaded;
    Load(*file, loaded);
    EXPECT_EQ(loaded.result, MidiInvalidFile);
    EXPECT_EQ(loaded.file, nullptr);
    if (LargestAllocation::Available()) {
      // 1 MiB is far above both files and far below the 1.8 GB claim, so this catches the first
      // file being allocated on trust. The second claims just 35 bytes, so for that one the result
      // code is what counts.
      EXPECT_LT(probe.bytes(), 1u << 20);
    }
  }
}

TEST(MidiFileLoad, FromDiskAndMissingFile) {
  TempFolder folder("load");
  Bytes smf = Smf({TwoNotes()});
  Loaded loaded;
  loaded.result = LoadMidiFile(folder.write("a.mid", smf).c_str(), &loaded.file);
  ASSERT_EQ(loaded.result, MidiOk);
  EXPECT_EQ(Bytes(loaded.file->image, loaded.file->image + loaded.file->imageSize), smf);

  Loaded rmid;
  rmid.result = LoadMidiFile(folder.write("b.rmi", RiffFile("RMID", {RiffChunk("data", smf)})).c_str(), &rmid.file);
  ASSERT_EQ(rmid.result, MidiOk);
  EXPECT_EQ(rmid.file->imageSize, smf.size());

  // A non-null start value shows that a failed open writes null itself. The pointer is not
  // dereferenced, and it is kept out of a Loaded so that nothing tries to free it.
  MidiFile* none = reinterpret_cast<MidiFile*>(1);
  EXPECT_EQ(LoadMidiFile(folder.file("missing.mid").c_str(), &none), MidiOpenFailed);
  EXPECT_EQ(none, nullptr);
}

TEST(MidiFileLoad, LongerHeaderSkippedAndTrailingDataIgnored) {
  Bytes header;
  PutBig16(header, 0);
  PutBig16(header, 1);
  PutBig16(header, 96);
  // The header is now 10 bytes long, so the first track starts at 8 + 10 = 18. A reader that
  // assumed 6 would look for "MTrk" four bytes too early.
  Append(header, {0xDE, 0xAD, 0xBE, 0xEF});  // four header bytes of a later revision
  Bytes file = Chunk("MThd", header);
  Append(file, Chunk("MTrk", TwoNotes().bytes()));
  // A second track the header does not declare, and loose bytes after it.
  Append(file, Chunk("MTrk", TrackBytes().event(0, {0x91, 1, 1}).raw({0xF4}).bytes()));
  Append(file, {0x00, 0xFF, 0x12});
  Loaded loaded;
  Load(file, loaded);
  // Success also shows that the second track was not parsed: its last byte, 0xF4, has the high bit
  // set and so starts a delta that runs out, which is an error.
  ASSERT_EQ(loaded.result, MidiOk);
  EXPECT_EQ(loaded.file->trackCount, 1);
  EXPECT_EQ(loaded.file->timeDivision, 96);
  std::vector<Merged> events = AllEvents(loaded.file);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].status, 0x90);
  EXPECT_EQ(events[1].tick, 48u);
}

TEST(MidiFileLoad, EqualTicksComeLowerTrackFirstAndRunningStatusApplies) {
  // The second note has no status byte and takes over 0x90. The ticks are 10, 20 and, for the end,
  // 25.
  TrackBytes first = TrackBytes().event(10, {0x90, 60, 100}).event(10, {62, 101}).end(5);
  TrackBytes second = TrackBytes().event(0, {0xC1, 5}).event(10, {0x91, 70, 90}).event(10, {0x81, 70, 0}).end();
  TrackBytes third = TrackBytes().event(20, {0x92, 80, 80}).end();
  Loaded loaded;
  Load(Smf({first, second, third}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  std::vector<Merged> events = AllEvents(loaded.file);
  std::vector<std::pair<uint32_t, uint8_t>> got;
  for (const Merged& e : events)
    if (e.status != 0xFF) got.push_back({e.tick, e.status});
  std::vector<std::pair<uint32_t, uint8_t>> want = {
      {0, 0xC1}, {10, 0x90}, {10, 0x91}, {20, 0x90}, {20, 0x81}, {20, 0x92}};
  EXPECT_EQ(got, want);
  // This indexes the unfiltered list. It matches the fourth entry of want because no End-of-Track
  // comes before it.
  EXPECT_EQ(events[3].data1, 62);  // the running-status note
  EXPECT_EQ(events[3].data2, 101);
  EXPECT_EQ(loaded.file->length, 25u);  // the last End-of-Track
}

TEST(MidiFileLoad, ManyTracksMergeAsAStableSortByTickThenTrack) {
  // 2000 tracks of up to 40 events with small random deltas: many equal ticks across
  // tracks. The reference merge is a stable sort of every event by its absolute tick,
  // the events listed track by track.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits because the low bits of such a generator repeat after a short cycle.
    // The fixed seed gives the same tracks on every run.
    return (seed >> 16) % n;
  };
  std::vector<TrackBytes> tracks;
  struct Reference {
    uint32_t tick;
    uint8_t channel, note;
  };
  std::vector<Reference> want;
  for (uint32_t t = 0; t < 2000; ++t) {
    TrackBytes track;
    uint32_t tick = 0;
    for (uint32_t e = next(40); e > 0; --e) {
      // Three deltas in four are 0 to 2, which crowds many tracks onto the same ticks; the rest
      // spread up to 299.
      uint32_t delta = next(4) == 0 ? next(300) : next(3);
      tick += delta;
      // The channel follows the track number, so swapping two neighbouring tracks at an equal tick
      // shows up in the comparison.
      uint8_t channel = uint8_t(t % 16), note = uint8_t(next(128));
      track.event(delta, {uint8_t(0x90 | channel), note, 1});
      want.push_back({tick, channel, note});
    }
    tracks.push_back(track.end());
  }
  // Stability is what makes this a reference: at equal ticks the listing order stays, so lower
  // tracks come first and a track's own events keep their order.
  std::stable_sort(want.begin(), want.end(), [](const Reference& a, const Reference& b) { return a.tick < b.tick; });

  Loaded loaded;
  Load(Smf(tracks), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  std::vector<Reference> got;
  for (const Merged& e : AllEvents(loaded.file))
    if (e.status != 0xFF) got.push_back({e.tick, uint8_t(e.status & 0x0F), e.data1});
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].tick, want[i].tick) << i;
    ASSERT_EQ(got[i].channel, want[i].channel) << i;
    ASSERT_EQ(got[i].note, want[i].note) << i;
  }
}

TEST(MidiFileLoad, TheMostTracksAHeaderCanDeclareLoad) {
  // 65535 tracks of nothing but their end: each event once scanned every track.
  std::vector<TrackBytes> tracks(65535, TrackBytes().end());
  Loaded loaded;
  Load(Smf(tracks), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  EXPECT_EQ(loaded.file->trackCount, 65535);
  EXPECT_EQ(loaded.file->length, 0u);
  EXPECT_EQ(AllEvents(loaded.file).size(), 65535u);
}

TEST(MidiFileLoad, MalformedFilesAreInvalid) {
  // A file with one track. Its header chunk takes 14 bytes, so offsets from 14 on fall in the
  // track chunk.
  auto one = [](const TrackBytes& track) { return Smf({track}); };
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"fewer than 8 bytes", {'M', 'T', 'h', 'd', 0, 0}},
      {"no MThd", Chunk("MTHd", {0, 0, 0, 0, 0, 96})},
      {"header length below 6", Chunk("MThd", {0, 0, 0, 0, 0})},
      {"header length past the end", [] {
         Bytes b = Chunk("MThd", {0, 0, 0, 0, 0, 96});
         // Byte 7 is the lowest byte of the big-endian length: it claims 9 bytes where 6 follow.
         b[7] = 9;
         return b;
       }()},
      {"missing track", Smf({TwoNotes()}, 96, 1, 2)},
      {"MTrk misspelt", [&] {
         Bytes b = one(TwoNotes());
         b[14 + 3] = 'K';
         return b;
       }()},
      {"track length past the end", [&] {
         Bytes b = one(TwoNotes());
         // Raises the track length from 12 to 13, one byte past the end of the file.
         b[14 + 7] += 1;
         return b;
       }()},
      {"running status with none set", one(TrackBytes().event(0, {60, 100}).end())},
      {"running status after a meta event",
       one(TrackBytes().event(0, {0x90, 60, 100}).meta(0, 0x01, {'a'}).event(0, {61, 100}).end())},
      {"running status after a sysex",
       one(TrackBytes().event(0, {0x90, 60, 100}).sysex(0, 0xF0, {0x7E, 0xF7}).event(0, {61, 100}).end())},
      {"tempo of 2 bytes", one(TrackBytes().meta(0, 0x51, {7, 0xA1}).end())},
      {"tempo of 4 bytes", one(TrackBytes().meta(0, 0x51, {7, 0xA1, 0x20, 0}).end())},
      {"no End-of-Track", one(TrackBytes().event(0, {0x90, 60, 100}).event(10, {0x80, 60, 0}))},
      {"delta runs out", one(TrackBytes().event(0, {0x90, 60, 100}).raw({0x81, 0x80}))},
      {"delta of more than 32 bits", one(TrackBytes().raw({0x90, 0x80, 0x80, 0x80, 0x00, 0x90, 1, 1}).end())},
      {"sysex count past the track", one(TrackBytes().raw({0x00, 0xF0, 0x7F, 1, 2}).end())},
      {"meta count past the track", [] {
         TrackBytes t;
         // The End-of-Track claims 5 bytes of data where one is left.
         t.raw({0x00, 0xFF, 0x2F, 0x05, 0});
         return Smf({t});
       }()},
      {"meta count field runs out", [] {
         TrackBytes t;
         t.raw({0x00, 0xFF, 0x01, 0x81, 0x81, 0x81});
         return Smf({t});
       }()},
      {"fewer than 3 bytes after a delta", [] {
         TrackBytes t;
         // After the delta just the status and type remain, with no room for the count.
         t.raw({0x00, 0xFF, 0x2F});
         return Smf({t});
       }()},
      {"an event past tick 0xFFFFFFFE", [] {
         TrackBytes t;
         // Sixteen such deltas reach 4294967280, which still fits; the seventeenth event is the
         // first one over.
         for (int i = 0; i < 17; ++i) t.event(0x0FFFFFFF, {0x90, 1, 1});  // 17 * (2^28 - 1) > 2^32
         return Smf({t.end()});
       }()},
  };
  // The loop ends when the 8-bit counter wraps from 0xFF to 0. F0 is left out because it starts a
  // sysex, which is allowed.
  for (uint8_t status = 0xF1; status != 0; ++status) {
    // These two start an escape and a meta event, both valid in a file.
    if (status == 0xF7 || status == 0xFF) continue;
    cases.push_back({"system status", one(TrackBytes().event(0, {status, 0, 0, 0}).end())});
  }
  for (const Case& c : cases) {
    Loaded loaded;
    Load(c.file, loaded);
    EXPECT_EQ(loaded.result, MidiInvalidFile) << c.what;
    EXPECT_EQ(loaded.file, nullptr) << c.what;
  }
}

TEST(MidiFileLoad, WithoutTracksLengthZeroAndInitialStateEndsAtEndOfFile) {
  Loaded loaded;
  Load(Smf({}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  EXPECT_EQ(loaded.file->trackCount, 0);
  EXPECT_EQ(loaded.file->length, 0u);
  TestBuffer buffer(256);
  // With no tracks even tick 0 gives end of file, whereas a file that has tracks returns MidiOk
  // there.
  EXPECT_EQ(BuildInitialState(loaded.file, 0, &buffer.header), MidiEndOfFile);
  EXPECT_EQ(FillStreamBuffer(loaded.file, &buffer.header, 1), MidiEndOfFile);
}

TEST(MidiFileLoad, SmpteDivisionKeptAndFormatIgnored) {
  // Format 0 with two tracks and the undefined format 7 load like the others.
  for (uint16_t format : {0, 1, 2, 7}) {
    Loaded loaded;
    Load(Smf({TwoNotes(), TwoNotes()}, 0xE728, format), loaded);  // -25 frames, 40 ticks each
    ASSERT_EQ(loaded.result, MidiOk);
    EXPECT_EQ(loaded.file->timeDivision, 0xE728);
    EXPECT_EQ(AllEvents(loaded.file).size(), 6u);
  }
}

TEST(MidiReadVarLen, Values) {
  struct Case {
    Bytes bytes;
    uint32_t used, value;
  } cases[] = {
      {{0x00}, 1, 0},
      {{0x7F, 0xFF}, 1, 0x7F},
      {{0x81, 0x00}, 2, 0x80},
      {{0xC0, 0x80, 0x00}, 3, 0x100000},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 4, 0x0FFFFFFF},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 5, 0xFFFFFFFF},  // the largest that fits
      {{0x90, 0x80, 0x80, 0x80, 0x00}, 0, 0},           // 2^32 would wrap
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 6, 1},     // leading zero groups are fine
      {{0x81}, 0, 0},                                   // runs out
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    // Returns the number of bytes used, or 0 on failure. For example C0 80 00 uses 3 and gives
    // 0x40 << 14 = 0x100000. What bounds the input is the value, not the byte count, so six bytes
    // can be valid.
    EXPECT_EQ(ReadVarLen(c.bytes.data(), uint32_t(c.bytes.size()), &value), c.used);
    if (c.used) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The records of every buffer of `size` data bytes, filled in turn until the piece ends.
std::vector<std::vector<Record>> FillAll(MidiFile* file, uint32_t size, uint32_t limit) {
  std::vector<std::vector<Record>> buffers;
  RewindMidiFile(file);
  // Keeps a reader that never reports the end from hanging the test.
  for (int guard = 0; guard < 10000; ++guard) {
    TestBuffer buffer(size);
    MidiResult result = FillStreamBuffer(file, &buffer.header, limit);
    EXPECT_LE(buffer.header.dwBytesRecorded, size);
    // Stored before the result is looked at, because the buffer that reports the end of the piece
    // can still hold records.
    buffers.push_back(Records(buffer.header));
    if (result == MidiEndOfFile) break;
    EXPECT_EQ(result, MidiOk);
  }
  return buffers;
}

TEST(MidiFillStreamBuffer, RecordLayoutAndDroppedMetaDeltas) {
  TrackBytes track;
  track.tempo(0, 0x07A120)
      .event(0, {0xC5, 7})
      .event(0, {0x95, 60, 100})
      .meta(10, 0x01, {'h', 'i'})   // a text event 10 ticks on ...
      .meta(3, 0x06, {'m'})         // ... and a marker 3 more
      .event(5, {0x85, 60, 0})      // plays at tick 18
      .event(2, {0xE5, 0x00, 0x40})
      .end(4);
  Loaded loaded;
  Load(Smf({track}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  // The limit is exclusive, so length + 1 lets in the events on the last tick.
  auto buffers = FillAll(loaded.file, 1024, loaded.file->length + 1);
  ASSERT_EQ(buffers.size(), 1u);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const Record& r : buffers[0]) {
    EXPECT_EQ(r.streamId, 0u);
    got.push_back({r.delta, r.event});
  }
  // A short message is packed with the status lowest: 95 3C 64 becomes 0x00643C95. A tempo has 01
  // in the top byte. Meta events leave no record, but their time is kept: 10 + 3 + 5 = 18. The
  // End-of-Track leaves none either.
  std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0, 0x0107A120}, {0, 0x000007C5}, {0, 0x00643C95}, {18, 0x00003C85}, {2, 0x004000E5}};
  EXPECT_EQ(got, want);
}

TEST(MidiFillStreamBuffer, LimitEndsThePiece) {
  Loaded loaded;
  Load(Smf({TwoNotes()}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  // The end is the first tick not played: with the length itself the note-off is cut.
  auto cut = FillAll(loaded.file, 1024, 48);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), 1u);
  // Reaching the limit marks the data as ended although a note-off is still unread; the rewind in
  // the next FillAll makes the file readable again.
  EXPECT_TRUE(loaded.file->endOfData);
  auto whole = FillAll(loaded.file, 1024, 49);
  EXPECT_EQ(whole[0].size(), 2u);
}

TEST(MidiFillStreamBuffer, SysexLongerThanABufferArrivesWholeInOrder) {
  Bytes payload;
  // Values stay at 126 or below, so no data byte looks like a status byte, and the pattern shows
  // up lost or swapped pieces.
  for (int i = 0; i < 2500; ++i) payload.push_back(uint8_t(i % 127));
  payload.push_back(0xF7);
  TrackBytes track;
  track.event(0, {0x90, 60, 100})
      .sysex(7, 0xF0, payload)
      .sysex(3, 0xF7, {0x01, 0x02, 0x03})  // an escape: sent as it stands, no F0
      .event(1, {0x80, 60, 0})
      .end();
  Loaded loaded;
  Load(Smf({track}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  auto buffers = FillAll(loaded.file, 1024, loaded.file->length + 1);
  // The message is 2502 bytes with its F0. After the note and its own 12-byte head it has 1000
  // bytes of room in the first buffer and 1012 in the second, so a third is needed.
  ASSERT_GE(buffers.size(), 3u);

  Bytes sysex;
  int pieces = 0;
  uint32_t tick = 0;
  std::vector<uint32_t> escapeTicks, noteTicks;
  for (size_t b = 0; b < buffers.size(); ++b) {
    for (size_t r = 0; r < buffers[b].size(); ++r) {
      const Record& record = buffers[b][r];
      // Summed across buffers, because a delta counts on from the last record of the buffer
      // before.
      tick += record.delta;
      // The length of 3 tells the escape from the pieces of the long message.
      if (record.isLong() && record.bytes.size() != 3) {
        if (pieces > 0) {
          // A later piece heads the next buffer, at delta 0.
          EXPECT_EQ(r, 0u);
          EXPECT_EQ(record.delta, 0u);
        }
        ++pieces;
        Append(sysex, record.bytes);
        EXPECT_EQ(tick, 7u);
      } else if (record.isLong()) {
        EXPECT_EQ(record.bytes, (Bytes{1, 2, 3}));
        escapeTicks.push_back(tick);
      } else {
        noteTicks.push_back(tick);
      }
    }
  }
  // In the file F0 is the status byte, ahead of the count and outside the payload; the reader has
  // to put it back in front.
  Bytes want{0xF0};
  Append(want, payload);
  EXPECT_EQ(sysex, want);
  EXPECT_GE(pieces, 3);
  EXPECT_EQ(escapeTicks, std::vector<uint32_t>{10});
  EXPECT_EQ(noteTicks, (std::vector<uint32_t>{0, 11}));
}

TEST(MidiBuildInitialState, StateBeforeTheStartInOrderAndBufferTooSmall) {
  TrackBytes track;
  track.event(0, {0xB3, 7, 90})
      .event(0, {0xB3, 7, 91})     // the later value wins
      .event(0, {0xB3, 121, 0})    // channel mode messages are not kept
      .event(0, {0xC3, 12})
      .event(0, {0xB0, 10, 64})
      .tempo(5, 400000)
      .event(5, {0xC0, 3})
      .event(10, {0xC0, 4})        // at the start: not part of the state
      .end();
  Loaded loaded;
  Load(Smf({track}), loaded);
  ASSERT_EQ(loaded.result, MidiOk);
  TestBuffer buffer(1024);
  // Takes in the events before tick 20, so the program change at 20 itself stays for the stream.
  ASSERT_EQ(BuildInitialState(loaded.file, 20, &buffer.header), MidiOk);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const Record& r : Records(buffer.header)) got.push_back({r.delta, r.event});
  // Tempo first (400000 is 0x061A80), then the programs by channel, then the controllers by
  // channel, whatever their order in the file. The deltas are 0, so the state applies at once.
  std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0, 0x01061A80}, {0, 0x000003C0}, {0, 0x00000CC3}, {0, 0x00400AB0}, {0, 0x005B07B3}};
  EXPECT_EQ(got, want);
  // What follows is the rest of the piece, from the start on.
  TestBuffer rest(1024);
  // There is no rewind here: the fill depends on the position BuildInitialState left.
  EXPECT_EQ(FillStreamBuffer(loaded.file, &rest.header, loaded.file->length + 1), MidiEndOfFile);
  ASSERT_EQ(Records(rest.header).size(), 1u);
  EXPECT_EQ(Records(rest.header)[0].event, 0x000004C0u);

  // Room for four 12-byte records where the state needs five.
  TestBuffer small(4 * 12);
  EXPECT_EQ(BuildInitialState(loaded.file, 20, &small.header), MidiNoMemory);
  // At tick 0 nothing lies before the start.
  EXPECT_EQ(BuildInitialState(loaded.file, 0, &small.header), MidiOk);
  EXPECT_EQ(small.header.dwBytesRecorded, 0u);
}

}  // namespace
}  // namespace kaleidra::test
