# Kestrelon for DaVinci Resolve: Kestrelon writes this file and rewrites it whenever it differs, so edits to it are lost.
# Workspace > Scripts > "Kestrelon - Bring In Synced Timeline" brings in the timeline that Kestrelon left ready.
