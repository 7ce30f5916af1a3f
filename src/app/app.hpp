// The process-wide state of qvsetup, kept in one place and passed to whoever needs it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "device/backend.hpp"
#include "device/port_settings.hpp"
#include "device/printer_connection.hpp"
#include "doctor/doctor.hpp"
#include "models/session.hpp"

namespace qv {

struct App {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HACCEL accelerators = nullptr;
  HBITMAP picture = nullptr;  // bitmap 154, loaded once with the window
  PortSettings settings;
  std::unique_ptr<DeviceBackend> backend;
  std::unique_ptr<PrinterConnection> connection;
  Session session;  // the presses that reached a printer since the start and still count, in memory only
};

// Gives the connection the back end and the message boxes of the GUI.
void ConnectApp(App& app, std::unique_ptr<DeviceBackend> backend);

// Registers the window class and creates the main window (not yet shown); nullptr on failure.
HWND CreateMainWindow(App& app);

// Runs the message loop until the quit message; returns its exit code.
int RunMessageLoop(App& app);

// Shows a connection failure as the panels do: a box with no owner.
void ShowConnectionFailure(ConnectionFailure failure, const std::string& detail);

// The session's two items of the system menu: its presses saved as a profile,
// and a profile applied to the interface the user chooses.
void SaveSessionProfile(App& app);
void ApplyProfileFile(App& app);
// The second without the file dialog: the profile at path, checked, confirmed, written.
void ApplyProfile(App& app, const std::wstring& path);

// 诊断端口…: the doctor's findings for an interface, with 打印测试页 and 关闭.
void RunDoctorDialog(App& app);
// The interface buttons (串口, 并口, USB) of the profile and doctor dialogs:
// the one checked, and checking one (session_profile.cpp).
Interface ChosenInterface(HWND dialog);
void CheckInterface(HWND dialog, Interface which);
// The findings as the dialog shows them, in the language set (Chinese), one per
// line with its evidence and fix; name is the interface as the user knows it.
std::string DoctorText(const doctor::Examination& e, const std::string& name);
// A finding's fix as the desktop gives it: for a port numbered 10 or above,
// which the port field cannot hold, renumbering it or qvset with \\.\COMn.
std::string DesktopFix(const doctor::Finding& f);

// The dialogs the main window opens.
void RunPortSettingsDialog(HINSTANCE instance, HWND owner, PortSettings& settings);
void RunAboutDialog(HINSTANCE instance, HWND owner);

inline constexpr const wchar_t* kWindowClass = L"doverarez";
inline constexpr const char* kWindowTitle = "专用设置程序  -V1.1";

}  // namespace qv
