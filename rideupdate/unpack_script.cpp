#include "rideupdate/unpack_script.h"

#include "common/textio.h"

std::string ArchiveBaseName(std::string_view address)
{
    size_t slash = address.rfind('/');
    std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
    size_t ext = name.find(".rar");
    if (ext == std::string_view::npos)
        ext = name.size();
    size_t start = ext >= 7 ? ext - 7 : 0;
    return std::string(name.substr(start, ext - start));
}

std::string UnpackScriptText(const std::vector<std::string>& downloadList, const std::string& programDir,
                             const std::vector<std::string>& notes)
{
    std::string script;
    for (size_t i = 0; i < downloadList.size(); ++i) {
        // The updater has unpacked the archive already; the script only
        // repeats in its log why one was not, and removes what is left.
        // printf, not echo: the shell's echo would take backslashes as escapes.
        if (i < notes.size() && !notes[i].empty())
            script += "printf '%s\\n' " + ShellQuote(notes[i]) + " >&2\n";
        script += "rm -f " + ShellQuote("tracks/" + ArchiveBaseName(downloadList[i]) + ".rar") + "\n";
    }
    script += ShellQuote(programDir + "/trackbase") + "\n";
    // A session of its own keeps the viewer running after the script and its
    // terminal have gone.
    script += "setsid -f " + ShellQuote(programDir + "/ridemap") + " </dev/null\n";
    // The site's script is optional.
    script += "if [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n";
    return script;
}

void WriteUnpackScript(const std::vector<std::string>& downloadList, const std::string& programDir,
                       const std::vector<std::string>& notes)
{
    AtomicFileWriter file(kUnpackScriptName);
    file.Write(UnpackScriptText(downloadList, programDir, notes));
    file.Commit();
}
