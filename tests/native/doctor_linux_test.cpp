// The doctor's Linux checks around a port, in fixture roots laid out as sysfs,
// /run/udev/data, /proc and /etc are: ModemManager's strict filter, the drivers
// that hold a USB printer, a name that moved; and what makes a queue not raw.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "doctor/doctor.hpp"
#include "doctor/linux.hpp"
#include "doctor/queue.hpp"
#include "native/cli_fixture.hpp"

namespace qv::doctor {
namespace {

namespace fs = std::filesystem;
using cli::fixture::TempDir;

// Renders each finding as "severity check: cause | evidence | fix" on a line of its own, the form
// the expected strings below are matched against; an Examination with no findings renders as "".
std::string Said(const Examination& e) {
  std::string all;
  for (const Finding& f : e.findings) {
    all += std::string(SeverityWord(f.severity)) + " " + CheckWord(f.check) + ": " + f.cause + " | " + f.evidence +
           " | " + f.fix + "\n";
  }
  return all;
}

// The findings in order, each holding what is wanted of it.
void ExpectFindings(const Examination& e, const std::vector<std::string>& want, const std::string& what) {
  // ASSERT, not EXPECT, because the loop below indexes e.findings by want's indices and would run
  // past the end if the sizes differed.
  ASSERT_EQ(e.findings.size(), want.size()) << what << "\n" << Said(e);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Each finding is rendered alone, so want[i] must be a substring of finding i itself, not of
    // any finding.
    Examination one;
    one.findings = {e.findings[i]};
    EXPECT_NE(Said(one).find(want[i]), std::string::npos) << what << ": finding " << i << "\n" << Said(e);
  }
}

// Makes the parent directories, then writes text, replacing any file already there.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A USB device as sysfs lays it out: the device and its interfaces under
// /sys/devices, the bus's links to them.
struct Usb {
  // root is the fixture root that every path is built from; device is the device's own directory
  // under sys/devices.
  fs::path root, device;
  Usb(const fs::path& r, const std::string& vendor, const std::string& product, const std::string& serial = "")
      : root(r), device(r / "sys/devices/usb1/1-1") {
    // Each attribute value is written with a trailing newline.
    Put(device / "idVendor", vendor + "\n");
    Put(device / "idProduct", product + "\n");
    Put(device / "product", "Gadget\n");
    // The serial file exists only when a serial is given; the moved-name test gives one, and its
    // note quotes it.
    if (!serial.empty()) Put(device / "serial", serial + "\n");
    fs::create_directories(root / "sys/bus/usb/devices");
    // The bus entry is a relative link into sys/devices, so following it from inside the fixture
    // lands in device.
    fs::create_directory_symlink("../../../devices/usb1/1-1", root / "sys/bus/usb/devices/1-1");
  }
  // Interface 1-1:1.N of class/subclass/protocol, bound to driver (none when empty).
  fs::path Interface(int n, const std::string& cls, const std::string& sub, const std::string& protocol,
                     const std::string& driver) {
    // Names the interface 1-1:1.N, as the expected evidence quotes it; for example n = 2 gives
    // 1-1:1.2.
    const std::string name = "1-1:1." + std::to_string(n);
    const fs::path at = device / name;
    Put(at / "bInterfaceClass", cls + "\n");
    Put(at / "bInterfaceSubClass", sub + "\n");
    Put(at / "bInterfaceProtocol", protocol + "\n");
    // The driver directory this link points at is not created here; the expected evidence strings
    // show the driver named by the link's last component.
    if (!driver.empty()) fs::create_directory_symlink("../../../../bus/usb/drivers/" + driver, at / "driver");
    // Each interface also gets its own entry under sys/bus/usb/devices, beside the device's entry.
    fs::create_directory_symlink("../../../devices/usb1/1-1/" + name, root / "sys/bus/usb/devices" / name);
    return at;
  }
  // A tty the interface made: /sys/class/tty/NAME, its numbers, its udev properties.
  void Tty(const fs::path& intf, const std::string& name, const std::string& numbers,
           const std::vector<std::string>& udev = {}) {
    fs::path target = intf;
    // For a ttyUSB name the tty's device link goes to a subdirectory named after the tty, such as
    // 1-1:1.0/ttyUSB0; any other name, such as ttyACM0, links to the interface itself.
    if (name.compare(0, 6, "ttyUSB") == 0) {  // usb-serial puts a folder of its own between
      target = intf / name;
      fs::create_directories(target);
    }
    const fs::path cls = root / "sys/class/tty" / name;
    Put(cls / "dev", numbers + "\n");
    // The link is made relative to the class entry, so the fixture holds together wherever TempDir
    // puts it.
    fs::create_directory_symlink(fs::relative(target, cls), cls / "device");
    std::string data = "I:1234\n";
    for (const std::string& u : udev) data += "E:" + u + "\n";
    // The udev data file is named c then the numbers, for example c188:0 for "188:0", and each
    // property is an E: line, as in /run/udev/data.
    Put(root / "run/udev/data" / ("c" + numbers), data);
  }
};

// Writes a /proc entry whose comm reads ModemManager, under pid 812, the pid the expected evidence
// quotes.
void ModemManagerRuns(const fs::path& root) { Put(root / "proc/812/comm", "ModemManager\n"); }

TEST(DoctorModemManager, WarnedOnlyWhereTheStrictFilterProbes) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path&)> make;  // returns the port's path
    const char* said;                                  // empty: no warning
  };
  // Builds ttyACM0 on a cdc_acm interface with the given protocol. "01" is the protocol the
  // warning quotes as AT-capable, "00" the one without AT commands; mm adds the running
  // ModemManager.
  const auto acm = [](const std::string& protocol, std::vector<std::string> udev, bool mm) {
    return [=](const fs::path& r) {
      Usb usb(r, "2341", "0043");
      usb.Tty(usb.Interface(0, "02", "02", protocol, "cdc_acm"), "ttyACM0", "166:0", udev);
      if (mm) ModemManagerRuns(r);
      return std::string("/dev/ttyACM0");
    };
  };
  // Builds ttyUSB0 on a ch341 interface with the given vendor:product pair; net adds interface 2,
  // bound to cdc_ether, with a net/wwan0 directory.
  const auto ch340 = [](std::vector<std::string> udev, bool net, const std::string& vendor = "1a86",
                        const std::string& product = "7523") {
    return [=](const fs::path& r) {
      Usb usb(r, vendor, product);
      usb.Tty(usb.Interface(0, "ff", "01", "02", "ch341"), "ttyUSB0", "188:0", udev);
      if (net) fs::create_directories(usb.Interface(2, "02", "06", "00", "cdc_ether") / "net/wwan0");
      // Every ch340 case marks ModemManager enabled through a systemd wants entry rather than a
      // /proc entry, so the cases differ only in udev properties, the network interface and
      // vendor:product.
      Put(r / "etc/systemd/system/multi-user.target.wants/ModemManager.service", "");
      return std::string("/dev/ttyUSB0");
    };
  };
  // said is a substring of the one expected finding; several cases quote only part of its
  // evidence, such as "; 1-1:1.2/net |" for the network interface.
  const Case cases[] = {
      {"an AT-capable CDC ACM port", acm("01", {}, true),
       "warning holders: ModemManager runs here and probes /dev/ttyACM0 as a modem: it sends AT commands, which a "
       "printer prints | /proc/812/comm: ModemManager; 1-1:1.0/bInterfaceProtocol: 01 | put the line "
       "ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"0043\", ENV{ID_MM_DEVICE_IGNORE}=\"1\" in "
       "/etc/udev/rules.d/99-qvset-printer.rules, then sudo udevadm control --reload and plug the device in again"},
      {"a CDC ACM port without AT commands", acm("00", {}, true), ""},
      {"an AT-capable port the device's udev rule keeps away", acm("01", {"ID_MM_DEVICE_IGNORE=1"}, true), ""},
      {"an AT-capable port whose own rule keeps it away", acm("01", {"ID_MM_PORT_IGNORE=1"}, true), ""},
      {"ModemManager not there", acm("01", {}, false), ""},
      {"a plain CH340 adapter", ch340({}, false), ""},
      {"a CH340 a udev rule gives ModemManager", ch340({"ID_MM_DEVICE_PROCESS=1"}, false),
       "/etc/systemd/system/multi-user.target.wants/ModemManager.service; /run/udev/data/c188:0: "
       "ID_MM_DEVICE_PROCESS=1"},
      {"a port beside a network interface", ch340({}, true), "; 1-1:1.2/net |"},
      {"a modem a plugin allows", ch340({}, false, "2c7c", "0125"), "idVendor:idProduct 2c7c:0125"},
      {"a modem a plugin allows, kept away", ch340({"ID_MM_DEVICE_IGNORE=1"}, false, "2c7c", "0125"), ""},
  };
  // A fresh TempDir for each case, so no case sees an earlier case's files.
  for (const Case& c : cases) {
    TempDir dir;
    const std::string port = c.make(dir.path);
    Examination e;
    ModemManagerProbes(port, Root{dir.path.string()}, e);
    const std::string said = Said(e);
    // *c.said is false only for an empty string; those cases must produce no finding at all.
    if (*c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << "\n" << said;
      // A case that warns yields exactly one finding.
      EXPECT_EQ(e.findings.size(), 1u) << c.what;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

TEST(DoctorUsbPrinter, WhoHoldsThePrinter) {
  struct Case {
    const char* what;
    // nullptr leaves the second interface out; "" makes it with no driver link.
    const char* other;  // the driver of the printer's second interface; nullptr: it has none
    const char* said;   // empty: nothing to say
  };
  const Case cases[] = {
      {"usblp alone", nullptr, ""},
      {"the IPP interface left to nobody", "", ""},
      {"ipp-usb holds the IPP interface", "usbfs",
       "warning transport: a program (ipp-usb, or a driver through libusb) holds the printer's other interface 1-1:1.1: "
       "its jobs and its resets come between qvset's bytes | /sys/bus/usb/devices/1-1:1.1/driver: usbfs | sudo "
       "systemctl stop ipp-usb"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Usb usb(dir.path, "28e9", "0289");
    // Interface 0 is bound to usblp with a usbmisc/lp0 child, and sys/class/usbmisc/lp0/device
    // links back to it: the path from /dev/usb/lp0 to its interface.
    const fs::path lp = usb.Interface(0, "07", "01", "02", "usblp");
    fs::create_directories(lp / "usbmisc/lp0");
    fs::create_directories(dir.path / "sys/class/usbmisc/lp0");
    fs::create_directory_symlink("../../../devices/usb1/1-1/1-1:1.0", dir.path / "sys/class/usbmisc/lp0/device");
    // In the table, only usbfs holding this second interface gives a warning; an interface with no
    // driver gives none.
    if (c.other) usb.Interface(1, "07", "01", "04", c.other);
    Examination e;
    UsbPrinterHolders("/dev/usb/lp0", Root{dir.path.string()}, e);
    const std::string said = Said(e);
    if (*c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << "\n" << said;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

// ExamineNode is called on a /dev/usb/lp0 that the fixture never makes, with the printer interface
// either unbound or taken by usbfs.
TEST(DoctorUsbPrinter, MissingNodeTellsTheDriver) {
  struct Case {
    const char* driver;
    const char* said;
  };
  const Case cases[] = {
      {"", "problem exists: the USB device Gadget (28e9:0289) is plugged in, but no driver took its interface 1-1:1.0"},
      {"usbfs", "a program took the USB printer Gadget (28e9:0289) for itself"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Usb usb(dir.path, "28e9", "0289");
    usb.Interface(0, "07", "01", "02", c.driver);
    Examination e;
    ExamineNode("/dev/usb/lp0", Root{dir.path.string()}, e);
    const std::string said = Said(e);
    EXPECT_NE(said.find(c.said), std::string::npos) << c.driver << "\n" << said;
    // The fix follows the cause: an unbound interface points to loading usblp, and an interface
    // usbfs holds points to stopping ipp-usb.
    EXPECT_NE(said.find(*c.driver ? "sudo systemctl stop ipp-usb" : "sudo modprobe usblp"), std::string::npos) << said;
  }
}

TEST(DoctorUsbPrinter, TheOneDashDUsbTakes) {
  struct Case {
    const char* what;
    std::vector<const char*> nodes;  // under /dev/usb
    bool unbound;                    // a printer interface on the bus without a driver
    std::vector<std::string> said;
  };
  // The finding for an empty /dev/usb; it comes first even when an unbound printer is on the bus.
  const std::string none =
      "problem exists: no USB printer device (/dev/usb/lp*) | /dev/usb | plug the printer in and switch it on; qvset "
      "devices lists the devices present";
  // The nodes are plain files here: the walk goes on to the one taken and says so of it.
  const Case cases[] = {
      {"nothing", {}, false, {none}},
      {"a printer without a driver", {}, true,
       {none,
        "problem exists: the USB device Gadget (28e9:0289) is plugged in, but no driver took its interface 1-1:1.0 | "
        "/sys/bus/usb/devices/1-1:1.0/driver: - | sudo modprobe usblp"}},
      {"one printer", {"lp0"}, false, {"problem exists: /dev/usb/lp0 is a plain file"}},
      {"two printers, numbered past 9", {"lp2", "lp10"}, false,
       {"note name: 2 USB printers are present; -d usb takes /dev/usb/lp10, the last | /dev/usb/lp10 | name another "
        "with -d /dev/usb/lpN",
        "problem exists: /dev/usb/lp10 is a plain file"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // dev/usb exists in every case, so "nothing" means an empty directory, not a missing one.
    fs::create_directories(dir.path / "dev/usb");
    for (const char* n : c.nodes) Put(dir.path / "dev/usb" / n, "");
    // A temporary Usb is enough: its constructor and Interface write the files, and nothing in the
    // object is needed afterwards.
    if (c.unbound) Usb(dir.path, "28e9", "0289").Interface(0, "07", "01", "02", "");
    Examination e;
    ExamineUsbPrinter(Root{dir.path.string()}, e);
    ExpectFindings(e, c.said, c.what);
  }
}

TEST(DoctorLine, JudgedFromItsAnswers) {
  struct Case {
    const char* what;
    tcflag_t flags;  // of c_cflag
    int modem;       // TIOCM_ bits; -1: the modem lines do not answer, as a pty's
    int queued;
    std::vector<std::string> said;
  };
  // CTS, carrier and DSR all raised; cases that need a line low leave its bit out.
  const int up = TIOCM_CTS | TIOCM_CAR | TIOCM_DSR;
  const std::string flow = "warning line: hardware flow control is on: unless the cable carries RTS and CTS, writes "
                           "stop until qvset gives up | tcgetattr /dev/ttyS0: crtscts";
  const std::string carrier = "note line: the line waits for a carrier (CLOCAL is off): qvset sets CLOCAL when it "
                              "opens it, other programs writing there wait for a carrier a printer never raises | "
                              "tcgetattr /dev/ttyS0: -clocal";
  const std::string held =
      "problem line: hardware flow control is on and CTS is low: the printer (off, offline or busy), or a cable "
      "without a CTS wire, holds every write until qvset gives up | tcgetattr /dev/ttyS0: crtscts; TIOCMGET "
      "/dev/ttyS0: cts off | check that the cable carries RTS and CTS and that the printer is on and ready; or: "
      "qvset send --flow none ...";
  // The fix for flow control with CTS high offers --flow none before the stty change; with the
  // modem lines unknown, the expected fix starts with qvset send.
  const Case cases[] = {
      {"as qvset leaves it", CLOCAL, up, 0, {}},
      {"flow control, CTS high", CRTSCTS | CLOCAL, up, 0,
       {flow + "; TIOCMGET /dev/ttyS0: cts on | qvset send --flow none ..., or: stty -F /dev/ttyS0 -crtscts"}},
      {"flow control, CTS low", CRTSCTS | CLOCAL, TIOCM_CAR, 0, {held}},
      {"flow control, modem lines unknown", CRTSCTS | CLOCAL, -1, 0, {flow + " | qvset send"}},
      {"no flow control, CTS low", CLOCAL, 0, 0, {}},
      {"no CLOCAL, carrier present", 0, up, 0, {}},
      {"no CLOCAL, carrier off", 0, TIOCM_CTS, 0,
       {carrier + "; TIOCMGET /dev/ttyS0: dcd off | stty -F /dev/ttyS0 clocal"}},
      {"no CLOCAL, modem lines unknown", 0, -1, 0, {carrier + " | stty -F /dev/ttyS0 clocal"}},
      {"bytes queued", CLOCAL, up, 12,
       {"warning line: 12 bytes written earlier still wait to go out: the other side is not taking them (off, "
        "offline, out of paper, or held by flow control) | TIOCOUTQ /dev/ttyS0: 12 | check that the printer is on "
        "and has paper; stty -F /dev/ttyS0 -a shows the flow control"}},
      {"all at once, in the order checked", CRTSCTS, 0, 3,
       {held, carrier + "; TIOCMGET /dev/ttyS0: dcd off", "TIOCOUTQ /dev/ttyS0: 3"}},
  };
  for (const Case& c : cases) {
    LineAnswers a;
    a.haveLine = true;
    a.line.c_cflag = c.flags;
    // -1 in the table becomes haveModem false with modem zeroed, so no bits are set for a line
    // that did not answer.
    a.haveModem = c.modem >= 0;
    a.modem = a.haveModem ? c.modem : 0;
    a.queued = c.queued;
    Examination e;
    JudgeLine("/dev/ttyS0", a, e);
    ExpectFindings(e, c.said, c.what);
  }
  // A line that does not answer tcgetattr is not judged.
  LineAnswers silent;
  // haveLine is left false: even with 5 bytes queued nothing is said, so the queue finding also
  // depends on tcgetattr having answered.
  silent.queued = 5;
  Examination e;
  JudgeLine("/dev/ttyS0", silent, e);
  EXPECT_EQ(Said(e), "");
}

TEST(DoctorName, ANameThatMovedIsFoundByItsLastingLink) {
  TempDir dir;
  // The port the user named, ttyUSB0, does not exist; the adapter is ttyUSB1, with serial A10K3XYZ
  // and a by-id link pointing at it.
  Usb usb(dir.path, "0403", "6001", "A10K3XYZ");
  usb.Tty(usb.Interface(0, "ff", "ff", "ff", "ftdi_sio"), "ttyUSB1", "188:1");
  fs::create_directories(dir.path / "dev/serial/by-id");
  // The relative link leads to dev/ttyUSB1 inside the fixture; the expected fix gives this by-id
  // name with the current node in parentheses.
  fs::create_symlink("../../ttyUSB1", dir.path / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
  Examination e;
  ExamineNode("/dev/ttyUSB0", Root{dir.path.string()}, e);
  const std::string said = Said(e);
  EXPECT_NE(said.find("problem exists: there is no /dev/ttyUSB0"), std::string::npos) << said;
  // The note names the product from its product file (Gadget), with the serial beside
  // vendor:product.
  EXPECT_NE(said.find("note name: the USB device Gadget (0403:6001 A10K3XYZ) is present, as /dev/ttyUSB1 | "
                      "/sys/bus/usb/devices/1-1:1.0/driver: ftdi_sio | -d "
                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0 (now /dev/ttyUSB1)"),
            std::string::npos)
      << said;
}

TEST(DoctorQueue, WhatMakesAQueueNotRaw) {
  // An empty driver name and "Local Raw Printer" both give "", which counts as raw; any other name
  // is returned as the thing that makes the queue not raw.
  EXPECT_EQ(QueueDriver(""), "");
  EXPECT_EQ(QueueDriver("Local Raw Printer"), "");
  EXPECT_EQ(QueueDriver("Generic PostScript Printer Foomatic/Postscript (recommended)"),
            "Generic PostScript Printer Foomatic/Postscript (recommended)");
}

TEST(DoctorQueue, AServerThatIsNotThereWithinTheBound) {
  Examination e;
  const auto start = std::chrono::steady_clock::now();
  // Port 1 on loopback, where the test expects no server. ExamineQueue must give up within 3.5
  // seconds and report a single Problem naming the server it could not reach.
  ExamineQueue("//127.0.0.1:1/q1", e);
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  ASSERT_EQ(e.findings.size(), 1u) << Said(e);
  EXPECT_EQ(e.findings[0].severity, Severity::Problem);
  EXPECT_NE(e.findings[0].cause.find("cannot reach the print server 127.0.0.1:1"), std::string::npos);
}

}  // namespace
}  // namespace qv::doctor
