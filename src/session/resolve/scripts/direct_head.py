# Kestrelon for DaVinci Resolve: brings a synced timeline into the running Resolve from outside.
# Run as: python3 -I <this file> probe|import <job.json>; answers with one line "DLMJSON <json>".
