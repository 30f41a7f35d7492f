CREATE TABLE bulk_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  profile_id TEXT NOT NULL,                       -- no FK: the journal outlives the profile
  kind TEXT NOT NULL CHECK (kind IN ('offboarding', 'onboarding')),
  target_email TEXT NOT NULL,
  target_label TEXT NOT NULL,
  started_at TEXT NOT NULL,
  finished_at TEXT,
  status TEXT NOT NULL CHECK (status IN ('running', 'completed', 'completedWithFailures', 'interrupted'))
);
CREATE INDEX ix_bulk_runs_profile_started ON bulk_runs (profile_id, started_at DESC);
CREATE TABLE bulk_steps (
  run_id INTEGER NOT NULL REFERENCES bulk_runs (id),
  seq INTEGER NOT NULL,
  step_kind TEXT NOT NULL,
  step_data TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'done', 'failed')),
  error TEXT,                                     -- a failed step's CommandError as JSON text
  PRIMARY KEY (run_id, seq)
);
