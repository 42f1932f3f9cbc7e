// Tool Help snapshots: copies of the process, thread and module lists taken at one moment.
#include <cstring>

#include "../process_objects.h"

using namespace winsim;

namespace {

// The running program as a process of the machine.
Process program_process(Machine& machine) {
  Process process;
  process.id = machine.process_id();
  process.parent_id = kShellProcessId;
  process.user_sid = machine.process_token().user_sid;
  for (const Module* module : machine.modules().loaded())
    process.modules.push_back({module->path, reinterpret_cast<ULONG_PTR>(module->handle), 0x10000});
  process.threads.push_back({this_thread().thread_id, 8});
  return process;
}

std::vector<Process> running_processes(Machine& machine) {
  std::vector<Process> list;
  for (const Process& process : machine.processes().all())
    if (process.running()) list.push_back(process);
  list.push_back(program_process(machine));
  return list;
}

template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

HANDLE no_snapshot(DWORD error) { return api::fail(error, INVALID_HANDLE_VALUE); }

// Hands out the next entry of a list; the caller's record must say its size.
template <class Entry>
BOOL next_entry(HANDLE snapshot, Entry* out, bool first, std::vector<Entry> SnapshotObject::*list,
                size_t SnapshotObject::*next) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  auto object = machine.handles().get<SnapshotObject>(snapshot);
  if (!object) return api::fail(ERROR_INVALID_HANDLE, FALSE);
  if (!out || out->dwSize < sizeof(Entry)) return api::fail(ERROR_BAD_LENGTH, FALSE);
  if (first) (*object).*next = 0;
  const std::vector<Entry>& entries = (*object).*list;
  size_t& index = (*object).*next;
  if (index >= entries.size()) return api::fail(ERROR_NO_MORE_FILES, FALSE);
  *out = entries[index++];
  return TRUE;
}

}  // namespace

extern "C" HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  Machine& machine = api::machine();
  auto guard = machine.lock();
  update_machine_state(machine);
  auto snapshot = std::make_shared<SnapshotObject>();
  const std::vector<Process> processes = running_processes(machine);
  if (dwFlags & TH32CS_SNAPPROCESS) {
    for (const Process& process : processes) {
      PROCESSENTRY32 entry{};
      entry.dwSize = sizeof entry;
      entry.th32ProcessID = process.id;
      entry.cntThreads = DWORD(process.threads.size());
      entry.th32ParentProcessID = process.parent_id;
      entry.pcPriClassBase = 8;
      copy_text(entry.szExeFile, file_name_of(process.image_path()));
      snapshot->processes.push_back(entry);
    }
  }
  if (dwFlags & TH32CS_SNAPTHREAD) {
    for (const Process& process : processes) {
      for (const ProcessThread& thread : process.threads) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        entry.th32ThreadID = thread.id;
        entry.th32OwnerProcessID = process.id;
        entry.tpBasePri = thread.base_priority;
        snapshot->threads.push_back(entry);
      }
    }
  }
  if (dwFlags & (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) {
    const DWORD id = th32ProcessID == 0 ? machine.process_id() : th32ProcessID;
    auto process = std::find_if(processes.begin(), processes.end(), [&](const Process& p) { return p.id == id; });
    if (process == processes.end()) return no_snapshot(ERROR_INVALID_PARAMETER);
    const TokenState& token = machine.process_token();
    if (process->user_sid != token.user_sid && !token.enabled(SE_DEBUG_NAME)) return no_snapshot(ERROR_ACCESS_DENIED);
    for (const ProcessModule& module : process->modules) {
      MODULEENTRY32 entry{};
      entry.dwSize = sizeof entry;
      entry.th32ModuleID = 1;
      entry.th32ProcessID = process->id;
      entry.GlblcntUsage = 0xFFFF;
      entry.ProccntUsage = 0xFFFF;
      entry.modBaseAddr = reinterpret_cast<BYTE*>(module.base);
      entry.modBaseSize = module.size;
      entry.hModule = reinterpret_cast<HMODULE>(module.base);
      copy_text(entry.szModule, file_name_of(module.path));
      copy_text(entry.szExePath, module.path);
      snapshot->modules.push_back(entry);
    }
  }
  return machine.handles().add(snapshot, 0);
}

extern "C" BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  return next_entry(hSnapshot, lppe, true, &SnapshotObject::processes, &SnapshotObject::next_process);
}

extern "C" BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  return next_entry(hSnapshot, lppe, false, &SnapshotObject::processes, &SnapshotObject::next_process);
}

extern "C" BOOL WINAPI Thread32First(HANDLE hSnapshot, LPTHREADENTRY32 lpte) {
  return next_entry(hSnapshot, lpte, true, &SnapshotObject::threads, &SnapshotObject::next_thread);
}

extern "C" BOOL WINAPI Thread32Next(HANDLE hSnapshot, LPTHREADENTRY32 lpte) {
  return next_entry(hSnapshot, lpte, false, &SnapshotObject::threads, &SnapshotObject::next_thread);
}

extern "C" BOOL WINAPI Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
  return next_entry(hSnapshot, lpme, true, &SnapshotObject::modules, &SnapshotObject::next_module);
}

extern "C" BOOL WINAPI Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
  return next_entry(hSnapshot, lpme, false, &SnapshotObject::modules, &SnapshotObject::next_module);
}
