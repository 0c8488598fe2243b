# Reads a benchmark program's results as the library's compare tool does (tools/compare.py loads
# the JSON and reads each benchmark's name, run type, times and unit) and checks that the CSV
# written beside them holds the same runs.
#   python3 check_results.py results.json results.csv [context key]
import csv
import json
import sys

with open(sys.argv[1]) as f:
    results = json.load(f)
context = results["context"]
if len(sys.argv) > 3 and sys.argv[3] not in context:
    sys.exit(f'"{sys.argv[3]}" is not in the context: {sorted(context)}')
runs = results["benchmarks"]
if not runs:
    sys.exit("no benchmark ran")
for run in runs:
    missing = [key for key in ("name", "run_type", "iterations", "real_time", "cpu_time", "time_unit") if key not in run]
    if missing:
        sys.exit(f"{run.get('name')} has no {missing}")
    if run.get("error_occurred"):
        sys.exit(f"{run['name']} stopped: {run.get('error_message')}")

with open(sys.argv[2]) as f:
    lines = f.read().splitlines()
# The library writes its context lines before the table.
header = next((i for i, line in enumerate(lines) if line.startswith("name,iterations,real_time,cpu_time,time_unit")), None)
if header is None:
    sys.exit("the CSV file has no table")
names = [row[0] for row in csv.reader(lines[header + 1:]) if row]
if names != [run["name"] for run in runs]:
    sys.exit(f"the CSV file holds {names}, the JSON {[run['name'] for run in runs]}")
