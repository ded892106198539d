# image_score: targets are added here.
