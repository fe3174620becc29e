// Motion metadata: the writer each first connection starts, level and box data documents, and
// switching box output.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "panodrv/metadata_writer.h"
#include "polling_camera.h"

namespace {

using Events = std::vector<HostEvent>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// No polling thread is started, so the fake clock stands still unless a test advances it. That
// lets each test compare complete documents, times included.
struct MotionMetadata : ::testing::Test {
  MotionMetadata() { host.Register(camera); }

  // The data document the host receives for this time, without its line feed.
  static std::string dataDocument(uint64_t time, const std::string& resources) {
    // Both time attributes carry the same value, so one argument serves for the two.
    const std::string t = std::to_string(time);
    return "<metadata type=\"k\" time=\"" + t + "\" system_time=\"" + t + "\"><resources>" + resources +
           "</resources></metadata>";
  }
  static std::string level(const std::string& value) {
    return "<resource ref=\"20008038\"><value>" + value + "</value></resource>";
  }
  // The expected event is built from the clock as it reads now, so the clock must not move between
  // the send and this call. The length leaves out the line feed that ends the stored text; kind 1
  // marks a data document, while a configuration document has kind 0.
  HostEvent data(const std::string& resources) {
    const std::string text = dataDocument(clock.Now(), resources);
    return {"metadata", {intptr_t(text.size()), 0, 1, intptr_t(clock.Now())}, text};
  }

  // The order matters: the camera is given the clock's address, so the clock is declared first and
  // destroyed after the camera.
  FakeClock clock;
  PollingCamera camera{&clock};
  HostRecorder host;
};

TEST_F(MotionMetadata, StartSwitchesOutputsByCapabilityAndSendsTheConfiguration) {
  struct Case {
    uint64_t mask;
    bool boxesEnabled;
    bool levelOutput, boxOutput;
  };
  // Bit 1 of the mask gives level output whatever the box switch says. Bit 2 gives box output only
  // while the switch is on: mask 2 with the switch off gives neither output, mask 3 with it on
  // gives both.
  for (const Case& c : {Case{0, true, false, false}, Case{1, false, true, false}, Case{2, false, false, false},
                        Case{2, true, false, true}, Case{3, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " boxes " << c.boxesEnabled);
    camera.SetCapabilities(0, c.mask, 0);
    camera.motionBoxesEnabled = c.boxesEnabled;
    // Taken before the start, so that the check below can tell a new writer from the one left by
    // the previous round.
    const auto previous = camera.metadataWriter;
    camera.StartMetadata(640, 480);
    ASSERT_NE(camera.metadataWriter, nullptr);
    EXPECT_NE(camera.metadataWriter, previous);
    EXPECT_EQ(camera.metadataWriter->levelOutput, c.levelOutput);
    EXPECT_EQ(camera.metadataWriter->boxOutput, c.boxOutput);
    EXPECT_FALSE(camera.metadataWriter->configurationChanged);  // the document was written
    EXPECT_EQ(camera.metadataWidth, 640);

    const Events events = host.Take();
    ASSERT_EQ(events.size(), 1u);
    const HostEvent& sent = events[0];
    EXPECT_EQ(sent.values, (std::vector<intptr_t>{intptr_t(sent.text.size()), 0, 0, intptr_t(clock.Now())}));
    // A search from the right that starts at position 0 can match only there, which makes this a
    // prefix test.
    EXPECT_EQ(sent.text.rfind("<metadata type=\"c\" time=\"" + std::to_string(clock.Now()), 0), 0u);
    EXPECT_TRUE(has(sent.text, "\t<size>640,480</size>\n"));
    EXPECT_EQ(has(sent.text, "MotionLevel"), c.levelOutput);
    EXPECT_EQ(has(sent.text, "MotionBoxes"), c.boxOutput);
    // The closing tag is 11 characters long. It comes last because the length passed to the host
    // stops short of the line feed.
    EXPECT_EQ(sent.text.substr(sent.text.size() - 11), "</metadata>");
  }

  // Without a metadata callback the writer is still replaced, and nothing is sent.
  camera.SetMetaDataClbk(nullptr, nullptr, nullptr);
  const auto previous = camera.metadataWriter;
  // The last round of the loop left mask 3 in place, which is why the new writer has level output
  // although no callback is registered.
  camera.StartMetadata(100, 100);
  EXPECT_NE(camera.metadataWriter, previous);
  EXPECT_TRUE(camera.metadataWriter->levelOutput);
  EXPECT_TRUE(host.Take().empty());
}

// Level mode: the greatest level of the motion-area entries (type 0) and the given level, at most 100.
TEST_F(MotionMetadata, LevelModeSendsTheHighestMotionAreaLevel) {
  struct Case {
    const char* name;
    bool addArea;
    int32_t areaType;
    int32_t areaLevel;  // through SetMotionLevel
    int32_t level;
    const char* sent;  // null: nothing sent
  };
  // A level of -1 means that none is given, so without a motion area nothing is sent. An area at
  // level 0 still counts and sends "0". With both present the greater wins: 30 and 42 send 42, 70
  // and 42 send 70, and 130 is cut to 100.
  const Case cases[] = {
      {"no area, no level", false, 0, 0, -1, nullptr},
      {"no area, a level", false, 0, 0, 42, "42"},
      {"area level capped", true, 0, 130, -1, "100"},
      {"given level higher", true, 0, 30, 42, "42"},
      {"area level higher", true, 0, 70, 42, "70"},
      {"zero is a level", true, 0, 0, -1, "0"},
      {"input entries do not count", true, 2, 80, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A camera of its own for each case hides the fixture's, so that no alarm entry or level
    // carries over to the next case.
    PollingCamera camera(&clock);
    host.Register(camera);
    camera.SetCapabilities(0, 1, 0);
    camera.StartMetadata(100, 100);
    if (c.addArea) camera.AddAlarm(0, "Motion area 0", c.areaType, 0);
    camera.SetMotionLevel(c.areaLevel);
    // Drops the configuration document and any announcement of the area, leaving only what the
    // next send reports.
    host.Take();
    camera.SendMotionMetadata(c.level);
    if (c.sent == nullptr) {
      EXPECT_TRUE(host.Take().empty());
    } else {
      EXPECT_EQ(host.Take(), (Events{data(level(c.sent))}));
      EXPECT_EQ(camera.metadataText, dataDocument(clock.Now(), level(c.sent)) + "\n");
    }
  }
}

TEST_F(MotionMetadata, WithoutCapabilitiesNothingIsStoredOrSent) {
  camera.AddAlarm(0, "Motion area 0", 0, 0);
  camera.SetMotionLevel(50);
  camera.StartMetadata(100, 100);
  camera.UpdateMotionBoxes({{1, 2, 3, 4}}, 50);
  camera.SendMotionMetadata(50);
  host.Take();  // the configuration document
  // The events of the earlier calls were discarded together, so this second send is the one that
  // shows nothing goes out.
  camera.SendMotionMetadata(60);
  EXPECT_TRUE(host.Take().empty());
  EXPECT_EQ(camera.alarmEntries.at(0).level, 0);
  EXPECT_TRUE(camera.metadataWriter->boxes.empty());
}

TEST_F(MotionMetadata, BoxModeSendsTheCurrentBoxesAndLevel) {
  camera.SetCapabilities(0, 3, 0);
  camera.UpdateMotionBoxes({{1, 1, 2, 2}}, 10);  // no writer yet: ignored
  camera.SendMotionMetadata(10);
  EXPECT_TRUE(host.Take().empty());

  camera.StartMetadata(10000, 10000);
  // The switch starts off, so the configuration sent by the start lists no boxes; switching it on
  // sends a second one that does.
  EXPECT_EQ(camera.SetMotionBoxesEnabled(true), 0);
  const Events configs = host.Take();
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_FALSE(has(configs[0].text, "MotionBoxes"));
  EXPECT_TRUE(has(configs[1].text, "MotionBoxes"));
  EXPECT_EQ(configs[1].values[2], 0);  // a configuration document

  camera.UpdateMotionBoxes({{-5, 0, 10000, 9999}, {7, 8, 9, 10}}, 40);  // stored, not sent
  EXPECT_TRUE(host.Take().empty());
  // Moving the clock between storing and sending shows that the document carries the time of the
  // send, not that of the update.
  clock.Advance(FakeClock::kSecond);
  // With -1 the level stored along with the boxes is used, here 40. The box corner at -5 is passed
  // on unclipped.
  camera.SendMotionMetadata(-1);
  const std::string boxes =
      "<resource ref=\"20008039\"><object>-5,0,10000,9999</object><object>7,8,9,10</object></resource>";
  EXPECT_EQ(host.Take(), (Events{data(level("40") + boxes)}));

  camera.SendMotionMetadata(55);  // a new level, the same boxes
  EXPECT_EQ(host.Take(), (Events{data(level("55") + boxes)}));

  // An empty list replaces the stored boxes. The box resource is still sent, but empty, so the
  // host learns that the boxes are gone.
  camera.UpdateMotionBoxes({}, 0);
  camera.SendMotionMetadata(-1);
  EXPECT_EQ(host.Take(), (Events{data(level("0") + "<resource ref=\"20008039\"></resource>")}));
}

TEST_F(MotionMetadata, DataDocumentsOf100KiBOrMoreAreNotSent) {
  camera.SetCapabilities(0, 2, 0);
  camera.StartMetadata(10000, 10000);
  camera.SetMotionBoxesEnabled(true);
  host.Take();
  // Each box is "<object>1000,1000,2000,2000</object>", 36 bytes.
  camera.UpdateMotionBoxes(std::vector<moxel_mtd::MotionBox>(2830, {1000, 1000, 2000, 2000}), 0);
  // 2830 boxes take 101880 bytes, which leaves 520 below the limit of 102400 for the surrounding
  // markup. The 2850 boxes further down take 102600 and pass the limit by themselves.
  camera.SendMotionMetadata(-1);
  ASSERT_EQ(host.Take().size(), 1u);
  EXPECT_LT(camera.metadataText.size(), 102400u);

  camera.UpdateMotionBoxes(std::vector<moxel_mtd::MotionBox>(2850, {1000, 1000, 2000, 2000}), 0);
  camera.SendMotionMetadata(-1);
  EXPECT_TRUE(host.Take().empty());
  // The text is built in full before its size is checked, so the oversized document remains here
  // although the host never received it.
  EXPECT_GE(camera.metadataText.size(), 102400u);
}

TEST_F(MotionMetadata, SwitchingBoxOutput) {
  // Without a writer nothing is stored or sent.
  camera.SetCapabilities(0, 2, 0);
  // The call returns 0 even though it stores nothing, so the result does not tell whether the
  // switch took effect.
  EXPECT_EQ(camera.SetMotionBoxesEnabled(true), 0);
  EXPECT_FALSE(camera.motionBoxesEnabled);
  EXPECT_TRUE(host.Take().empty());

  // Box output needs the capability; the switch itself is stored either way and the configuration
  // is resent.
  camera.SetCapabilities(0, 1, 0);
  camera.StartMetadata(100, 100);
  host.Take();
  EXPECT_EQ(camera.SetMotionBoxesEnabled(true), 0);
  EXPECT_TRUE(camera.motionBoxesEnabled);
  EXPECT_FALSE(camera.metadataWriter->boxOutput);
  Events sent = host.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].values[2], 0);
  EXPECT_TRUE(has(sent[0].text, "MotionLevel"));
  EXPECT_FALSE(has(sent[0].text, "MotionBoxes"));

  // Switching off keeps the boxes for when it comes back on.
  camera.SetCapabilities(0, 3, 0);
  camera.SetMotionBoxesEnabled(true);
  camera.UpdateMotionBoxes({{1, 2, 3, 4}}, 0);
  camera.SetMotionBoxesEnabled(false);
  EXPECT_FALSE(camera.metadataWriter->boxOutput);
  // The writer was started under mask 1 and has not been replaced since. The switch applies the
  // capabilities set later, so box output works without another start.
  camera.SetMotionBoxesEnabled(true);
  host.Take();
  camera.SendMotionMetadata(-1);
  sent = host.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(has(sent[0].text, "<object>1,2,3,4</object>"));
}

// Host, protocol and polling threads use the tables and the writer at once (run it under
// ThreadSanitizer to see races and lock-order inversions).
TEST_F(MotionMetadata, ConcurrentUseIsSafe) {
  camera.SetCapabilities(0, 3, 0);
  camera.StartMetadata(10000, 10000);
  host.hook = [](const HostEvent&) {};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      // The levels run from 0 to 100 here, while the next thread goes up to 129 to reach the cap
      // as well.
      camera.UpdateMotionBoxes({{int16_t(i), 0, 10, 10}}, i % 101);
      camera.SendMotionMetadata(i % 101);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      camera.RegisterAlarmInput(0, "Motion area 0", 0, i & 1);
      camera.SetMotionLevel(i % 130);
      camera.SetAlarmState(0, i & 1, 0, 0, 0);
      // The clock stands still, so no entry is older than the cutoff: the purge goes through the
      // table in competition with the other calls but withdraws nothing.
      if (i % 500 == 0) camera.PurgeAlarms(clock.Now());
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      camera.SetMotionBoxesEnabled(i & 1);
      // Replaces the writer in rounds 0, 50, 100 and 150 while the first thread may be storing
      // boxes in it or sending from it.
      if (i % 50 == 0) camera.StartMetadata(10000, 10000);
      camera.AddAux(i % 4, "aux", 0);
      camera.SetAuxState(i % 4, i & 1);
      camera.PurgeAux(clock.Now());
    }
  });
  // All threads must have ended before the events are checked, since they use the camera and the
  // recorder by reference.
  for (std::thread& thread : threads) thread.join();
  for (const HostEvent& event : host.Take()) {
    if (event.what == "metadata") {
      EXPECT_EQ(event.values[0], intptr_t(event.text.size()));
    }
    // The recorder adds this event when the byte behind the reported length is not a line feed, as
    // could happen if another thread rebuilt the text during the callback. The order of events is
    // left unchecked because the threads interleave freely.
    EXPECT_NE(event.what, "unterminated");
    EXPECT_NE(event.what, "wrong context");
  }
}

}  // namespace
