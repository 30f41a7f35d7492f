CREATE TABLE nas_connection (
  id TEXT PRIMARY KEY CHECK (id = '00000000-0000-0000-0000-000000000000'),
  tailscale_host TEXT NOT NULL,
  port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),
  username TEXT NOT NULL,
  remote_path TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
