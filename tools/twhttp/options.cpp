#include "tools/twhttp/options.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include "tools/common/completion.h"
#include "tools/common/parser.h"
#include "tools/common/terminal.h"
#include "tools/common/units.h"
#include "tools/twhttp/failure.h"

namespace {

// What the parser fills besides the options themselves.
struct Raw {
  std::string target;
  std::string password_file;
};

constexpr char kFooter[] =
    "The body goes to standard output, everything else to standard error.\n"
    "\"twhttp codes\" lists the exit codes; \"twhttp COMMAND --help\" tells what a command takes.";

// Refuses with the reason that `parse` returns; an empty one accepts.
template <typename Parse>
CLI::Option* AddParsed(CLI::App* app, const char* name, Parse parse, const char* help,
                       const char* type) {
  return app
      ->add_option_function<std::string>(
          name,
          [name, parse](const std::string& text) {
            const std::string wrong = parse(text);
            if (!wrong.empty()) throw CLI::ValidationError(name, wrong);
          },
          help)
      ->type_name(type);
}

void AddSpan(CLI::App* app, const char* name, double* seconds, const char* help) {
  AddParsed(
      app, name,
      [seconds](const std::string& text) -> std::string {
        const auto span = ParseSpan(text);
        if (!span) return "\"" + text + "\" is no span, such as 2, 500ms or 1m";
        *seconds = static_cast<double>(span->count()) / 1000;
        return "";
      },
      help, "SPAN");
}

void AddVersion(CLI::App* app, Options* options) {
  static const std::map<std::string, HTTP_VERSION> versions = {
      {"default", HTTP_VERSION_NONE}, {"1.0", HTTP_VERSION_1_0}, {"1.1", HTTP_VERSION_1_1}};
  AddParsed(
      app, "--http",
      [options](const std::string& text) -> std::string {
        const auto found = versions.find(text);
        if (found == versions.end()) return "\"" + text + "\" is none of default, 1.0 and 1.1";
        options->version = found->second;
        return "";
      },
      "The protocol version to send: default, 1.0 or 1.1.", "VERSION");
}

void AddSource(CLI::App* app, Options* options) {
  AddParsed(
      app, "--source",
      [options](const std::string& text) -> std::string {
        in_addr address = {};
        if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
          return "\"" + text + "\" is no dotted IPv4 address";
        }
        options->source = address.s_addr;
        return "";
      },
      "Connect from this local address.", "ADDRESS");
}

void AddBody(CLI::App* app, Options* options) {
  CLI::Option* const text =
      app->add_option("-d,--data", options->body, "Send this text as the body.")->type_name("TEXT");
  app->add_option("-f,--data-file", options->body_file,
                  "Send this file as the body; - reads standard input.")
      ->type_name("FILE")
      ->excludes(text);
}

void AddConnection(CLI::App* app, const Operation& operation, Options* options) {
  if (operation.Uses(kTimeout)) {
    app->add_option("-t,--timeout", options->timeout,
                    operation.by_curl
                        ? "End the whole transfer after so many seconds; 0 for no limit."
                        : "Seconds for connecting and for each wait; negative for no limit.")
        ->type_name("SECONDS")
        ->capture_default_str();
  }
  if (operation.Uses(kBuffered)) {
    app->add_flag_callback(
        "--direct", [options] { options->buffered = false; },
        "Read byte by byte instead of reading ahead.");
  }
  if (operation.Uses(kSource)) AddSource(app, options);
  if (operation.Uses(kVerify)) {
    app->add_flag_callback(
        "--insecure", [options] { options->verify_peer = false; },
        "Accept any certificate and host name.");
  }
}

void AddRequest(CLI::App* app, const Operation& operation, Options* options, Raw* raw) {
  if (operation.Uses(kVersion)) AddVersion(app, options);
  if (operation.Uses(kCookie)) {
    app->add_option("--cookie", options->cookie, "Send this Cookie line.")->type_name("TEXT");
  }
  if (operation.Uses(kCredentials)) {
    app->add_option("--password-file", raw->password_file,
                    "Read the password from the first line of this file; - reads standard input.")
        ->type_name("FILE");
  }
  if (operation.Uses(kBasicFirst)) {
    app->add_flag("--basic-first", options->basic_first,
                  "Send the credentials by Basic at once instead of waiting to be asked.");
  }
  if (operation.Uses(kEncoding)) {
    app->add_flag("--encode-query", options->encode_query,
                  "Percent-encode the values of the query.");
  }
  if (operation.id == OperationId::kGet) {
    app->add_option("--keep", options->encode_keep, "Characters that --encode-query leaves alone.")
        ->type_name("CHARACTERS");
  }
  if (operation.Uses(kSeparators)) {
    app->add_option("--separators", options->separators,
                    "Characters that separate the path from the body.")
        ->type_name("CHARACTERS")
        ->capture_default_str();
  }
  if (operation.Uses(kBody)) AddBody(app, options);
}

void AddOutput(CLI::App* app, const Operation& operation, Options* options) {
  if (operation.Uses(kResponseFile)) {
    app->add_option("--response-file", options->response_file,
                    "Let the library write head and body to this file.")
        ->type_name("FILE");
  }
  if (operation.Uses(kStream)) {
    app->add_option("--max-body", options->max_body, "Stop after so many bytes of the body.")
        ->type_name("BYTES")
        ->check(CLI::NonNegativeNumber);
  }
  app->add_flag("-v,--verbose", options->verbose,
                "Show each exchange, the challenge, the credentials chosen and the library's log.");
  app->add_flag("--timings", options->timings, "Show where the time went, beside its limits.");
  app->add_flag("--json", options->json, "Report as one JSON object a line, on standard error.");
  app->add_flag("--show-secrets", options->show_secrets,
                "Show passwords, credentials and cookies instead of ***.");
  app->add_option("--record", options->record,
                  "Save the exchanges in this directory, for the simulated camera to play back.")
      ->type_name("DIRECTORY");
}

void AddModes(CLI::App* app, Options* options) {
  CLI::Option* const offline = app->add_flag(
      "--offline", options->offline, "Print the exact bytes that would be sent; send nothing.");
  app->add_option("--challenge", options->challenge,
                  "With --offline: what the peer asks for in a first 401, to see the credentials.")
      ->type_name("TEXT")
      ->needs(offline);
  app->add_flag("--as-curl", options->as_curl, "Print the nearest curl command; send nothing.")
      ->excludes(offline);
  app->add_option("--repeat", options->repeat,
                  "Make the request so often and count; the bodies are dropped.")
      ->type_name("TIMES")
      ->check(CLI::Range(1, 1000000));
  AddSpan(app, "--interval", &options->interval, "Time between two requests (default 1s).");
  AddSpan(app, "--give-up", &options->give_up,
          "End a wait that the library does not limit after so long (default 30s; 0: never).");
}

void AddOperation(CLI::App* app, const Operation& operation, Options* options, Raw* raw) {
  CLI::App* const command = app->add_subcommand(operation.name, operation.summary);
  command->footer(std::string("The library's call: ") + operation.call + ".");
  command->add_option("target", raw->target, "http://user:password@host:port/path?query")
      ->required()
      ->type_name("URL");
  AddConnection(command, operation, options);
  AddRequest(command, operation, options, raw);
  AddOutput(command, operation, options);
  AddModes(command, options);
}

// Results: an empty text when the target suits the operation; else what is wrong.
std::string CheckTarget(const Operation& operation, const Target& target) {
  if (operation.scheme == Scheme::kPlain && target.https) {
    return std::string(operation.name) + " never uses TLS" +
           (operation.id == OperationId::kJsonGet ? "; json-gets does" : "");
  }
  if (operation.scheme == Scheme::kTls && !target.https) {
    return std::string(operation.name) + " always uses TLS; the target begins with https://";
  }
  return "";
}

bool ReadFirstLine(const std::string& path, std::string* line) {
  if (path == "-") return static_cast<bool>(std::getline(std::cin, *line));
  std::ifstream file(path);
  return static_cast<bool>(std::getline(file, *line));
}

std::string FinishOptions(const CLI::App& command, const Raw& raw, Options* options) {
  std::string wrong;
  if (!ParseTarget(raw.target, &options->target, &wrong)) return wrong;
  wrong = CheckTarget(*options->operation, options->target);
  if (!wrong.empty()) return wrong;
  if (!raw.password_file.empty()) {
    options->target.has_credentials = true;
    if (!ReadFirstLine(raw.password_file, &options->target.password)) {
      return raw.password_file + ": no password in it";
    }
  }
  if (options->operation->Uses(kBody)) {
    options->has_body = command.count("--data") + command.count("--data-file") > 0;
    const bool optional = options->operation->id == OperationId::kRawResp;
    if (!options->has_body && !optional) return "--data or --data-file is needed";
  }
  return "";
}

}  // namespace

bool ReadOptions(int argc, char** argv, Options* options, int* exit_code) {
  CLI::App app("One request of the library, explained.", "twhttp");
  Raw raw;
  app.require_subcommand(1);
  app.footer(kFooter);
  AddVersionFlag(&app);
  AddCompletion(&app);
  for (const Operation& operation : Operations()) AddOperation(&app, operation, options, &raw);
  app.add_subcommand("codes", "list the exit codes");
  const CompletionWords words = {{"--http", {"default", "1.0", "1.1"}},
                                 {"--data-file", {kCompleteFiles}},
                                 {"--password-file", {kCompleteFiles}},
                                 {"--response-file", {kCompleteFiles}},
                                 {"--record", {kCompleteFiles}}};
  if (const auto code = ParseArguments(&app, words, argc, argv)) {
    *exit_code = *code;
    return false;
  }
  const CLI::App& command = *app.get_subcommands().front();
  if (command.get_name() == "codes") {
    *exit_code = std::fputs(ExitCodeTable().c_str(), stdout) < 0 || std::fflush(stdout) != 0;
    return false;
  }
  for (const Operation& operation : Operations()) {
    if (command.get_name() == operation.name) options->operation = &operation;
  }
  const std::string wrong = FinishOptions(command, raw, options);
  if (wrong.empty()) return true;
  PrintError("twhttp", wrong);
  PrintError("twhttp", "try \"twhttp " + command.get_name() + " --help\"");
  *exit_code = 2;
  return false;
}
