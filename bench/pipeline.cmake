# pipeline: targets are added here.
